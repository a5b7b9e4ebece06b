// SPDX-License-Identifier: MIT
// TForm1's side of the session (Session, beside the window): its hooks, what the window shows of
// a connect or disconnect, and Esc's end of a connect under way.
#include <QKeyEvent>
#include <utility>

#include "serial/serial_port.h"
#include "ui/Unit1.h"
#include "ui/speed_button.h"

namespace quorvel {

void TForm1::BuildConnection(const PlatformBundle& platform) {
  SessionHooks hooks;
  hooks.OnPort = [this](const std::function<void()>& work) { OnPort(work); };
  hooks.PortBusy = [this] { return portWork_ > 0; };
  hooks.Settings = [this]() -> const UserSettings& { return Settings(); };
  hooks.ChangeSettings = [this](const std::function<void(UserSettings&)>& edit) { ChangeSettings(edit); };
  hooks.ConnectionChanged = [this] { ConnectionChanged(); };
  hooks.PortNoteChanged = [this] {
    status_->ShowPortNote();
    SpeedButton1->SetCaption(connection_->ButtonCaption());
  };
  connection_ = std::make_unique<Session>(st_, platform.Devices, std::move(hooks));
}

// What came with a connect (a port may hold bytes its descriptor does not announce) is read by
// the tick; the button and the online indicator's place follow at once.
void TForm1::ConnectionChanged() {
  if (st_.Online) quietTicks_ = 0;
  SpeedButton1->SetCaption(connection_->ButtonCaption());
  status_->ShowConnecting();
}

// Esc ends a connect under way, as DISCONNECT does; the panel and the text view keep their Esc.
bool TForm1::CancelConnectKey(const QKeyEvent* event) {
  return event->key() == Qt::Key_Escape && !PanelOpen() && !TextViewOpen() && connection_->CancelConnect();
}

}  // namespace quorvel
