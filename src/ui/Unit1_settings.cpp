// SPDX-License-Identifier: MIT
// TForm1's user settings (each off by default): held by RunSettings, applied to the window's
// parts, and the line options at the typed key's edge.
#include "serial/serial_port.h"
#include "ui/Unit1.h"
#include "ui/line_tools.h"
#include "ui/reconnect.h"
#include "ui/settings_window.h"

namespace quorvel {

namespace {

// What local echo shows of a sent character: text and the cursor's own moves; never a byte that
// would sound, answer or act (BEL, ENQ).
bool Echoed(uint8_t key) { return key >= 0x20 || key == '\b' || key == '\t'; }

}  // namespace

void TForm1::UseSettings(const UserSettings& effective, SettingsStore* store, const UserSettings& stored) {
  settings_.Use(effective, store, stored);
}

void TForm1::ChangeSettings(const std::function<void(UserSettings&)>& edit) { settings_.Change(edit); }

void TForm1::ApplySettings(const UserSettings& settings) {
  st_.NewlineMode = settings.NewlineMode;
  if (reconnect_) reconnect_->SetEnabled(settings.Reconnect);
  ApplyScrollback(settings.Scrollback);
  ApplyTimeSettings(settings);
  if (lineTools_) lineTools_->Apply(settings);
}

void TForm1::ApplyScrollback(std::optional<int> lines) {
  const int rows = lines.value_or(ScrollHistory::DefaultLimit);
  if (History().Limit() != rows) SetHistoryLimit(rows);
}

void TForm1::ShowSettingsWindow() {
  SettingsForm = settings_.ShowWindow(this);
  SettingsForm->ChangeLine = [this](const std::string& text) { return lineTools_->ChangeLine(text); };
}

// Enter as the setting says; the typed character shown as it goes when local echo is on.
void TForm1::SendTyped(uint8_t key) {
  const bool enter = key == '\r';
  Send(enter ? EnterBytes(Settings().Enter) : std::string(1, static_cast<char>(key)));
  if (!Settings().LocalEcho) return;
  if (enter) {
    EchoLocally('\r');
    EchoLocally('\n');
  } else if (Echoed(key)) {
    EchoLocally(key);
  }
}

}  // namespace quorvel
