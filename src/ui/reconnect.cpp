// SPDX-License-Identifier: MIT
// Reconnecting to a port that went away while in use.
#include "ui/reconnect.h"

#include <QSocketNotifier>

#include "platform/serial_api.h"
#include "serial/port_spec.h"
#include "serial/serial_port.h"
#include "transfer/upload.h"

namespace quorvel {

namespace {

// A try that finds a port operation under way waits this long for it to end.
constexpr int BusyRetryMs = 20;
// A port lost again this soon after it was reopened counts as a failed try.
constexpr int64_t QuickLossMs = 2000;

std::string ShortName(const std::string& name, bool network) {
  if (network) return name;
  const size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

Reconnector::Reconnector(TerminalState& st, DeviceWatch& watch, Hooks hooks)
    : st_(st), watch_(watch), hooks_(std::move(hooks)) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { Try(); });
}

Reconnector::~Reconnector() {
  delete notifier_;
  notifier_ = nullptr;
  watch_.Stop();
}

void Reconnector::SetEnabled(bool on) {
  enabled_ = on;
  if (!on && waiting_) Stop();
}

void Reconnector::Connected(const std::string& portSpec) {
  target_ = Target{};
  reopened_ = false;
  quickLosses_ = 0;
  const auto parts = SplitPortSpec(portSpec);
  if (!parts) return;
  target_.Network = IsNetworkPortName(parts->PortName);
  target_.Port = target_.Network || st_.Serial == nullptr ? parts->PortName : DevicePath(*st_.Serial, parts->PortName);
  target_.Speed = parts->SpeedText;
  target_.Stable = target_.Network ? target_.Port : watch_.StableName(target_.Port);
  target_.Known = !target_.Port.empty();
}

bool Reconnector::PortLost(uint32_t) {
  if (!enabled_ || !target_.Known || waiting_) return false;
  // The upload cannot go on into a device that has started afresh; the log goes on.
  uploadCancelled_ = st_.UploadPos != 0;
  if (uploadCancelled_) CancelUpload(st_);
  waiting_ = true;
  const uint32_t now = GetTickCount(st_);
  policy_.Start(target_.Network, now);
  quickLosses_ = reopened_ && ElapsedSince(st_, reopenedTick_) < QuickLossMs ? quickLosses_ + 1 : 0;
  for (int i = 0; i < quickLosses_; ++i) policy_.Failed(now, true);
  watching_ = false;
  if (!target_.Network && watch_.Watch(target_.Stable) && watch_.Descriptor() >= 0) {
    watching_ = true;
    notifier_ = new QSocketNotifier(watch_.Descriptor(), QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { DeviceChanged(); });
  }
  Arm();
  // A quick reset may be over already: a local device is looked for once this failure is done.
  if (!target_.Network && quickLosses_ == 0) timer_.start(0);
  if (hooks_.Changed) hooks_.Changed();
  return true;
}

void Reconnector::Stop() {
  const bool was = waiting_;
  EndWait();
  if (was && hooks_.Changed) hooks_.Changed();
}

void Reconnector::EndWait() {
  waiting_ = false;
  opening_ = false;
  uploadCancelled_ = false;
  timer_.stop();
  delete notifier_;
  notifier_ = nullptr;
  watch_.Stop();
  watching_ = false;
}

std::string Reconnector::Note() const {
  if (!waiting_) return std::string();
  return (uploadCancelled_ ? "port gone, upload cancelled; waiting for " : "port gone; waiting for ") + NoteName();
}

std::string Reconnector::NoteName() const { return waiting_ ? ShortName(target_.Stable, target_.Network) : ""; }

// The next timed try, if the policy has one; a missing device without a watch is looked for now
// and then; otherwise only the watch starts a try.
void Reconnector::Arm() {
  if (!waiting_) return;
  if (const auto next = policy_.NextTryIn(GetTickCount(st_))) {
    timer_.start(static_cast<int>(*next));
    return;
  }
  if (watching_) timer_.stop();
  else timer_.start(DevicePollMs);
}

// Something changed where the device lives: a link made, a node made or given its permissions.
void Reconnector::DeviceChanged() {
  watch_.Drain();
  Try();
}

void Reconnector::TryIfDue() {
  if (!waiting_) return;
  const auto next = policy_.NextTryIn(GetTickCount(st_));
  if (next && *next > 0) return;
  Try();
}

void Reconnector::Try() {
  if (!waiting_ || opening_) return;
  if (hooks_.Busy && hooks_.Busy()) {
    timer_.start(BusyRetryMs);
    return;
  }
  std::string port = target_.Port;
  if (!target_.Network) {
    port = watch_.Resolve(target_.Stable);
    if (port.empty()) {
      // Not back (or gone again): nothing tried, and only the watch starts the next try.
      policy_.Absent();
      Arm();
      return;
    }
  }
  const ReopenResult result = hooks_.Open ? hooks_.Open(port, LineSettingsText(target_.Speed)) : ReopenResult::Failed;
  if (result == ReopenResult::UnderWay) {
    opening_ = true;
    timer_.stop();
    return;
  }
  ReopenFinished(result == ReopenResult::Open);
}

void Reconnector::ReopenFinished(bool open) {
  opening_ = false;
  if (!waiting_) return;
  if (open) {
    EndWait();
    reopened_ = true;
    reopenedTick_ = GetTickCount(st_);
    if (hooks_.Changed) hooks_.Changed();
    return;
  }
  policy_.Failed(GetTickCount(st_), true);
  Arm();
}

}  // namespace quorvel
