// SPDX-License-Identifier: MIT
// The settings a window runs with and their window.
#include "ui/run_settings.h"

#include "ui/settings_window.h"

namespace quorvel {

void RunSettings::Use(const UserSettings& effective, SettingsStore* store, const UserSettings& stored) {
  effective_ = effective;
  stored_ = stored;
  store_ = store;
  Apply();
}

// The edit runs on each copy separately, so saving stored_ keeps the command line's overrides out
// of the store. It should assign a value outright: a toggle could leave the copies different.
void RunSettings::Change(const std::function<void(UserSettings&)>& edit) {
  edit(effective_);
  edit(stored_);
  Apply();
  if (store_) store_->Save(stored_);
}

void RunSettings::Apply() {
  if (hooks_.Apply) hooks_.Apply(effective_);
  if (window_) window_->ShowValues(effective_);
}

SettingsWindow* RunSettings::ShowWindow(QWidget* owner) {
  // Later calls reuse the first window, so their owner argument has no effect.
  if (!window_)
    window_ = new SettingsWindow(owner, [this](const std::function<void(UserSettings&)>& edit) { Change(edit); });
  window_->ShowValues(effective_);
  window_->show();
  window_->raise();
  window_->activateWindow();
  return window_;
}

}  // namespace quorvel
