// SPDX-License-Identifier: MIT
// The settings a window runs with: the effective ones (the stored ones with the command line's
// over them), what the store holds, the store, and the settings window (Alt+S) that edits both.
#pragma once

#include <functional>

#include "ui/user_settings.h"

class QWidget;

namespace quorvel {

class SettingsWindow;

struct SettingsHooks {
  // Puts the effective settings into the window's parts; called after every change.
  std::function<void(const UserSettings&)> Apply;
};

class RunSettings {
 public:
  explicit RunSettings(SettingsHooks hooks) : hooks_(std::move(hooks)) {}

  // Without a store nothing is remembered.
  void Use(const UserSettings& effective, SettingsStore* store, const UserSettings& stored);
  const UserSettings& Effective() const { return effective_; }
  // Changes a setting for this run and in the store at once.
  void Change(const std::function<void(UserSettings&)>& edit);
  // The settings window, non-modal, made on its first showing.
  SettingsWindow* ShowWindow(QWidget* owner);

 private:
  void Apply();

  SettingsHooks hooks_;
  UserSettings effective_;
  UserSettings stored_;
  SettingsStore* store_ = nullptr;
  SettingsWindow* window_ = nullptr;
};

}  // namespace quorvel
