// SPDX-License-Identifier: MIT
// The session: one connect procedure for the panel, the command line and a reconnect, a network
// connect driven step by step from its descriptor and a timer, the quiet reopen of a port that
// went away, and what every connect leaves behind.
#include "ui/session.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "io/serial/system_serial.h"
#include "platform/dialogs.h"
#include "platform/serial_api.h"
#include "ui/reconnect.h"

namespace quorvel {
namespace {

// Often enough that a deadline is met to a few ms; a connect waits up to 5 s + 5 s.
constexpr int ConnectTickMs = 10;
constexpr size_t RecentLimit = 20;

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

Session::Session(TerminalState& st, DeviceWatch* devices, SessionHooks hooks) : st_(st), hooks_(std::move(hooks)) {
  if (!devices) {
    ownWatch_ = MakeDeviceWatch();
    devices = ownWatch_.get();
  }
  Reconnector::Hooks reconnect;
  reconnect.Open = [this](const std::string& port, const std::string& settings) { return Reopen(port, settings); };
  reconnect.Busy = [this] { return hooks_.PortBusy() || st_.ReadBusy || st_.WriteBusy; };
  reconnect.Changed = [this] { hooks_.PortNoteChanged(); };
  reconnect_ = std::make_unique<Reconnector>(st_, *devices, std::move(reconnect));
  st_.PortLoss = reconnect_.get();
}

Session::~Session() {
  if (st_.PortLoss == reconnect_.get()) st_.PortLoss = nullptr;
}

void Session::Connect(const std::string& portSpec, AfterFailedConnect after) {
  hooks_.OnPort([&] { ConnectPortSpec(st_, portSpec, after); });
  Changed();
}

void Session::ConnectOrDisconnect() {
  // While a port that went away is awaited, the button is its DISCONNECT.
  if (AwaitingPort()) StopAwaitingPort();
  else hooks_.OnPort([this] { quorvel::ConnectOrDisconnect(st_); });
  Changed();
}

bool Session::CancelConnect() {
  if (!OpeningUnderWay(st_)) return false;
  ClosePort(st_);
  Changed();
  return true;
}

void Session::Close() {
  StopAwaitingPort();
  // Faults while closing are not shown: the shut-down always completes.
  try {
    if (st_.Online || OpeningUnderWay(st_)) ClosePort(st_);
  } catch (...) {}
  closed_ = true;
  FollowConnect();
}

// Whatever way the port opened, closed or began to open: the remembered texts, the reconnect and
// the window follow at once; the watches and timers follow in the window's FollowState.
void Session::Changed() {
  RememberPortSpec();
  AfterConnectionChange();
  hooks_.ConnectionChanged();
}

// The notifier follows the descriptor the step waits on, which changes from the lookup's to the
// socket's and from writing to reading; the tick runs for as long as the connect does.
void Session::FollowConnect() {
  bool forWrite = false;
  const int fd = closed_ || advancing_ ? -1 : OpeningDescriptor(st_, forWrite);
  const auto type = forWrite ? QSocketNotifier::Write : QSocketNotifier::Read;
  if (connectWatch_ && (connectWatch_->socket() != fd || connectWatch_->type() != type)) {
    connectWatch_->setEnabled(false);
    connectWatch_->deleteLater();
    connectWatch_ = nullptr;
  }
  if (!connectWatch_ && fd >= 0) {
    connectWatch_ = new QSocketNotifier(fd, type, this);
    QObject::connect(connectWatch_, &QSocketNotifier::activated, this, [this] { AdvanceNow(); });
  }
  if (!connectTick_) {
    connectTick_ = new QTimer(this);
    connectTick_->setInterval(ConnectTickMs);
    QObject::connect(connectTick_, &QTimer::timeout, this, [this] { AdvanceNow(); });
  }
  const bool running = !closed_ && OpeningUnderWay(st_);
  if (running && !connectTick_->isActive()) connectTick_->start();
  if (!running) connectTick_->stop();
}

// A step never waits; a failure's message and the prompt after it run nested event loops, in
// which the watch stays off so that no second step starts inside them.
void Session::AdvanceNow() {
  if (advancing_ || !OpeningUnderWay(st_)) return;
  advancing_ = true;
  if (connectWatch_) connectWatch_->setEnabled(false);
  hooks_.OnPort([this] { AdvanceConnect(st_); });
  advancing_ = false;
  Changed();
}

// The connect prompt offers the network ports of this run again.
void Session::RememberPortSpec() {
  if (!st_.Online || !IsNetworkPortName(st_.PortSpec)) return;
  if (!recentPortSpecs_.empty() && recentPortSpecs_.front() == st_.PortSpec) return;
  recentPortSpecs_.erase(std::remove(recentPortSpecs_.begin(), recentPortSpecs_.end(), st_.PortSpec),
                         recentPortSpecs_.end());
  recentPortSpecs_.insert(recentPortSpecs_.begin(), st_.PortSpec);
  if (recentPortSpecs_.size() > RecentLimit) recentPortSpecs_.pop_back();
}

// A connect that opened a port puts its text first in the remembered ones, and is what a
// reconnect would wait for; a reconnect's own reopen ends its try instead.
void Session::AfterConnectionChange() {
  const bool opened = st_.Online && !onlineBefore_;
  onlineBefore_ = st_.Online;
  if (EndReopen() || !opened) return;
  const std::string text = st_.PortSpec;
  reconnect_->Connected(text);
  const UserSettings& settings = hooks_.Settings();
  if (!settings.RecentConnects.empty() && settings.RecentConnects.front() == text) return;
  hooks_.ChangeSettings([&text](UserSettings& s) { RememberConnect(s, text); });
}

std::vector<PortChoice> Session::ConnectOffers() const {
  std::vector<PortChoice> offers;
  for (const std::string& text : hooks_.Settings().RecentConnects) offers.push_back({text, "used before"});
  for (PortChoice& c : ConnectChoices(recentPortSpecs_)) {
    bool known = false;
    for (const PortChoice& o : offers) known = known || o.Path == c.Path;
    if (!known) offers.push_back(std::move(c));
  }
  return offers;
}

bool Session::AwaitingPort() const { return reconnect_->Waiting(); }

void Session::SetReconnect(bool on) { reconnect_->SetEnabled(on); }

std::string Session::PortNote() const { return reconnect_->Note(); }

std::string Session::PortNoteName() const { return reconnect_->NoteName(); }

// A connect under way, and the wait for a port that went away, are ended by the same button.
std::string Session::ButtonCaption() const {
  return st_.Online || OpeningUnderWay(st_) || AwaitingPort() ? "DISCONNECT" : "CONNECT";
}

void Session::StopAwaitingPort() {
  reconnect_->Stop();
  // A reopen under way ends with the wait.
  if (reopenDialogs_ && OpeningUnderWay(st_)) ClosePort(st_);
  EndReopen();
}

// The connect entry of a reconnect: the port opened with the connect text's settings, as every
// connect, its messages kept quiet. A network port's connect goes on in steps: UnderWay, and
// the change that ends the connect ends the try (EndReopen).
ReopenResult Session::Reopen(const std::string& port, const std::string& settings) {
  if (closed_ || st_.Online || OpeningUnderWay(st_) || reopenDialogs_)
    return st_.Online ? ReopenResult::Open : ReopenResult::Failed;
  reopenDialogs_ = std::make_unique<QuietDialogs>(st_.SysDialogs);
  st_.SysDialogs = reopenDialogs_.get();
  hooks_.OnPort([&] { OpenPort(st_, port, settings); });
  Changed();
  if (OpeningUnderWay(st_)) {
    reopenUnderWay_ = true;
    return ReopenResult::UnderWay;
  }
  return st_.Online ? ReopenResult::Open : ReopenResult::Failed;
}

// True when the change was a reopen's: once its connect is over, the window's dialogs come back,
// and a connect that went on in steps tells the wait how it ended.
bool Session::EndReopen() {
  if (!reopenDialogs_) return false;
  if (OpeningUnderWay(st_)) return true;
  st_.SysDialogs = static_cast<QuietDialogs*>(reopenDialogs_.get())->Shown;
  reopenDialogs_.reset();
  if (std::exchange(reopenUnderWay_, false)) reconnect_->ReopenFinished(st_.Online);
  return true;
}

}  // namespace quorvel
