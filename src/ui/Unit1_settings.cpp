// SPDX-License-Identifier: MIT
// TForm1's user settings (each off by default): held by RunSettings, applied to the window's
// parts.
#include "ui/Unit1.h"
#include "ui/line_tools.h"
#include "ui/settings_window.h"

namespace quorvel {

void TForm1::UseSettings(const UserSettings& effective, SettingsStore* store, const UserSettings& stored) {
  settings_.Use(effective, store, stored);
}

void TForm1::ChangeSettings(const std::function<void(UserSettings&)>& edit) { settings_.Change(edit); }

// WireTimes must have run before this, as ApplyTimeSettings uses timeTip_ and logFiles_ unchecked;
// a missing connection_ or lineTools_ is just skipped.
void TForm1::ApplySettings(const UserSettings& settings) {
  st_.NewlineMode = settings.NewlineMode;
  if (connection_) connection_->SetReconnect(settings.Reconnect);
  ApplyScrollback(settings.Scrollback);
  ApplyTimeSettings(settings);
  if (lineTools_) lineTools_->Apply(settings);
}

void TForm1::ApplyScrollback(std::optional<int> lines) {
  // An unset limit falls back to the default.
  const int rows = lines.value_or(ScrollHistory::DefaultLimit);
  // Setting an equal limit again would only make ShowScrollBack render a scrolled-back view once
  // more.
  if (History().Limit() != rows) SetHistoryLimit(rows);
}

void TForm1::ShowSettingsWindow() {
  SettingsForm = settings_.ShowWindow(this);
  // lineTools_ is read when the hook is called, not here, so it must exist by then.
  SettingsForm->ChangeLine = [this](const std::string& text) { return lineTools_->ChangeLine(text); };
}

}  // namespace quorvel
