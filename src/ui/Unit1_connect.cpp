// SPDX-License-Identifier: MIT
// TForm1's connecting: one procedure for the panel, the command line and a reconnect, a network
// connect driven step by step from its descriptor and a timer, and what every connect starts.
#include <QKeyEvent>
#include <QLabel>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>

#include "platform/serial_api.h"
#include "serial/serial_port.h"
#include "ui/Unit1.h"
#include "ui/reconnect.h"
#include "ui/speed_button.h"

namespace quorvel {
namespace {

// Often enough that a deadline is met to a few ms; a connect waits up to 5 s + 5 s.
constexpr int ConnectTickMs = 10;
constexpr size_t RecentLimit = 20;

}  // namespace

void TForm1::ConnectPortSpec(const std::string& portSpec, AfterFailedConnect after) {
  OnPort([&] { quorvel::ConnectPortSpec(st_, portSpec, after); });
  ConnectionChanged();
}

// Whatever way the port opened, closed or began to open: the remembered texts, the reconnect and
// the button follow at once; the watches and timers follow in FollowState.
void TForm1::ConnectionChanged() {
  RememberPortSpec();
  AfterConnectionChange();
  // What came with the connect (a port may hold bytes its descriptor does not announce) is read
  // by the tick.
  if (st_.Online) quietTicks_ = 0;
  SpeedButton1->SetCaption(ConnectButtonCaption());
  status_->ShowConnecting();
}

// The notifier follows the descriptor the step waits on, which changes from the lookup's to the
// socket's and from writing to reading; the tick runs for as long as the connect does.
void TForm1::SyncConnectWatch() {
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
    QObject::connect(connectWatch_, &QSocketNotifier::activated, this, [this] { AdvanceConnectNow(); });
  }
  if (!connectTick_) {
    connectTick_ = new QTimer(this);
    connectTick_->setInterval(ConnectTickMs);
    QObject::connect(connectTick_, &QTimer::timeout, this, [this] { AdvanceConnectNow(); });
  }
  const bool running = !closed_ && OpeningUnderWay(st_);
  if (running && !connectTick_->isActive()) connectTick_->start();
  if (!running) connectTick_->stop();
}

// A step never waits; a failure's message and the prompt after it run nested event loops, in
// which the watch stays off so that no second step starts inside them.
void TForm1::AdvanceConnectNow() {
  if (advancing_ || !OpeningUnderWay(st_)) return;
  advancing_ = true;
  if (connectWatch_) connectWatch_->setEnabled(false);
  OnPort([this] { AdvanceConnect(st_); });
  advancing_ = false;
  ConnectionChanged();
}

// Esc ends a connect under way, as DISCONNECT does; the panel and the text view keep their Esc.
bool TForm1::CancelConnectKey(const QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape || !OpeningUnderWay(st_) || PanelOpen() || TextViewOpen()) return false;
  ClosePort(st_);
  ConnectionChanged();
  return true;
}

// The connect prompt offers the network ports of this run again.
void TForm1::RememberPortSpec() {
  if (!st_.Online || !IsNetworkPortName(st_.PortSpec)) return;
  if (!recentPortSpecs_.empty() && recentPortSpecs_.front() == st_.PortSpec) return;
  recentPortSpecs_.erase(std::remove(recentPortSpecs_.begin(), recentPortSpecs_.end(), st_.PortSpec),
                         recentPortSpecs_.end());
  recentPortSpecs_.insert(recentPortSpecs_.begin(), st_.PortSpec);
  if (recentPortSpecs_.size() > RecentLimit) recentPortSpecs_.pop_back();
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
  if (!Settings().RecentConnects.empty() && Settings().RecentConnects.front() == text) return;
  ChangeSettings([&text](UserSettings& s) { RememberConnect(s, text); });
}

// The connect prompt offers the texts that opened a port before, most recent first, then the
// network ports of this run and the ports plugged in now.
std::vector<PortChoice> TForm1::ConnectOffers() const {
  std::vector<PortChoice> offers;
  for (const std::string& text : Settings().RecentConnects) offers.push_back({text, "used before"});
  for (PortChoice& c : ConnectChoices(recentPortSpecs_)) {
    bool known = false;
    for (const PortChoice& o : offers) known = known || o.Path == c.Path;
    if (!known) offers.push_back(std::move(c));
  }
  return offers;
}

}  // namespace quorvel
