// SPDX-License-Identifier: MIT
// TForm1's user settings (each off by default): the line options at the key edge, the
// remembered connect texts, the settings window.
#include "serial/serial_port.h"
#include "ui/Unit1.h"
#include "ui/reconnect.h"
#include "ui/settings_window.h"

namespace quorvel {

namespace {

// What local echo shows of a sent character: text and the cursor's own moves; never a byte that
// would sound, answer or act (BEL, ENQ).
bool Echoed(uint8_t key) { return key >= 0x20 || key == '\b' || key == '\t'; }

}  // namespace

void TForm1::UseSettings(const UserSettings& effective, SettingsStore* store, const UserSettings& stored) {
  settings_ = effective;
  stored_ = stored;
  store_ = store;
  ApplySettings();
}

void TForm1::ChangeSettings(const std::function<void(UserSettings&)>& edit) {
  edit(settings_);
  edit(stored_);
  ApplySettings();
  if (store_) store_->Save(stored_);
}

void TForm1::ApplySettings() {
  st_.NewlineMode = settings_.NewlineMode;
  if (reconnect_) reconnect_->SetEnabled(settings_.Reconnect);
  ApplyScrollback(settings_.Scrollback);
  if (SettingsForm) SettingsForm->ShowValues(settings_);
}

void TForm1::ApplyScrollback(std::optional<int> lines) {
  const int rows = lines.value_or(ScrollHistory::DefaultLimit);
  if (History().Limit() != rows) SetHistoryLimit(rows);
}

void TForm1::ShowSettingsWindow() {
  if (!SettingsForm) {
    SettingsForm =
        new SettingsWindow(this, [this](const std::function<void(UserSettings&)>& edit) { ChangeSettings(edit); });
  }
  SettingsForm->ShowValues(settings_);
  SettingsForm->show();
  SettingsForm->raise();
  SettingsForm->activateWindow();
}

// Enter as the setting says; the typed character shown as it goes when local echo is on.
void TForm1::SendTyped(uint8_t key) {
  const bool enter = key == '\r';
  Send(enter ? EnterBytes(settings_.Enter) : std::string(1, static_cast<char>(key)));
  if (!settings_.LocalEcho) return;
  if (enter) {
    EchoLocally('\r');
    EchoLocally('\n');
  } else if (Echoed(key)) {
    EchoLocally(key);
  }
}

// The connection opened, closed or began to open (every path ends in ConnectionChanged). A
// connect that opened a port puts its text first in the remembered ones, and is what a reconnect
// would wait for; a reconnect's own reopen ends its try instead.
void TForm1::AfterConnectionChange() {
  const bool opened = st_.Online && !onlineBefore_;
  onlineBefore_ = st_.Online;
  if (EndReopen() || !opened) return;
  const std::string text = st_.PortSpec;
  if (reconnect_) reconnect_->Connected(text);
  if (!settings_.RecentConnects.empty() && settings_.RecentConnects.front() == text) return;
  ChangeSettings([&text](UserSettings& s) { RememberConnect(s, text); });
}

// The connect prompt offers the texts that opened a port before, most recent first, then the
// network ports of this run and the ports plugged in now.
std::vector<PortChoice> TForm1::ConnectOffers() const {
  std::vector<PortChoice> offers;
  for (const std::string& text : settings_.RecentConnects) offers.push_back({text, "used before"});
  for (PortChoice& c : ConnectChoices(recentPortSpecs_)) {
    bool known = false;
    for (const PortChoice& o : offers) known = known || o.Path == c.Path;
    if (!known) offers.push_back(std::move(c));
  }
  return offers;
}

}  // namespace quorvel
