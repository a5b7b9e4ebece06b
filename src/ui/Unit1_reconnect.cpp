// SPDX-License-Identifier: MIT
// TForm1's reconnecting: the watch on a port that went away and the quiet reopen (the status
// line shows its note).
#include <QLabel>
#include <algorithm>
#include <utility>

#include "io/serial/system_serial.h"
#include "platform/dialogs.h"
#include "serial/serial_port.h"
#include "ui/Unit1.h"
#include "ui/reconnect.h"
#include "ui/speed_button.h"

namespace quorvel {

namespace {

// A reopen that fails is one more try, not a message: while it runs, messages are kept, and the
// prompts and file dialogs the user may open meanwhile are the window's own.
class QuietDialogs final : public Dialogs {
 public:
  explicit QuietDialogs(Dialogs* shown) : Shown(shown) {}
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& text) override {
    return Shown != nullptr && Shown->InputQuery(caption, prompt, text);
  }
  void ShowMessage(const std::string& text) override { Last = text; }
  std::optional<std::string> ChooseFile(FileDialogKind kind) override {
    return Shown != nullptr ? Shown->ChooseFile(kind) : std::nullopt;
  }
  Dialogs* Shown;
  std::string Last;
};

}  // namespace

void TForm1::WireReconnect(const PlatformBundle& platform) {
  DeviceWatch* watch = platform.Devices;
  if (!watch) {
    ownWatch_ = MakeDeviceWatch();
    watch = ownWatch_.get();
  }
  Reconnector::Hooks hooks;
  hooks.Open = [this](const std::string& port, const std::string& settings) { return ReopenPort(port, settings); };
  hooks.Busy = [this] { return portWork_ > 0 || st_.ReadBusy || st_.WriteBusy; };
  hooks.Changed = [this] {
    status_->ShowPortNote();
    if (SpeedButton1) SpeedButton1->SetCaption(ConnectButtonCaption());
  };
  reconnect_ = std::make_unique<Reconnector>(st_, *watch, std::move(hooks));
  st_.PortLoss = reconnect_.get();
}

bool TForm1::AwaitingPort() const { return reconnect_ && reconnect_->Waiting(); }

void TForm1::StopAwaitingPort() {
  if (reconnect_) reconnect_->Stop();
  // A reopen under way ends with the wait.
  if (reopenDialogs_ && OpeningUnderWay(st_)) ClosePort(st_);
  EndReopen();
}

// A connect under way, and the wait for a port that went away, are ended by the same button.
std::string TForm1::ConnectButtonCaption() const {
  return st_.Online || OpeningUnderWay(st_) || AwaitingPort() ? "DISCONNECT" : "CONNECT";
}

// The connect entry of a reconnect: the port opened with the connect text's settings, as every
// connect, its messages kept quiet. A network port's connect goes on in steps: UnderWay, and
// ConnectionChanged ends the try when the connect has come to an end (EndReopen).
ReopenResult TForm1::ReopenPort(const std::string& port, const std::string& settings) {
  if (closed_ || st_.Online || OpeningUnderWay(st_) || reopenDialogs_)
    return st_.Online ? ReopenResult::Open : ReopenResult::Failed;
  reopenDialogs_ = std::make_unique<QuietDialogs>(st_.SysDialogs);
  st_.SysDialogs = reopenDialogs_.get();
  OnPort([&] { OpenPort(st_, port, settings); });
  ConnectionChanged();
  if (OpeningUnderWay(st_)) {
    reopenUnderWay_ = true;
    return ReopenResult::UnderWay;
  }
  return st_.Online ? ReopenResult::Open : ReopenResult::Failed;
}

// True when the change was a reopen's: once its connect is over, the window's dialogs come back,
// and a connect that went on in steps tells the wait how it ended.
bool TForm1::EndReopen() {
  if (!reopenDialogs_) return false;
  if (OpeningUnderWay(st_)) return true;
  st_.SysDialogs = static_cast<QuietDialogs*>(reopenDialogs_.get())->Shown;
  reopenDialogs_.reset();
  if (std::exchange(reopenUnderWay_, false) && reconnect_) reconnect_->ReopenFinished(st_.Online);
  return true;
}

}  // namespace quorvel
