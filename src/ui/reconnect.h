// SPDX-License-Identifier: MIT
// Reconnecting: a port that went away while in use is awaited and opened again with the same
// connect text, instead of the message box.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <string>

#include "engine/terminal_state.h"
#include "platform/device_watch.h"
#include "platform/port_loss.h"
#include "serial/reconnect_policy.h"

class QSocketNotifier;

namespace quorvel {

// Without inotify a missing device is looked for twice a second.
inline constexpr int DevicePollMs = 500;

// What a try to open the port came to at once: a network connect may go on after it returns.
enum class ReopenResult : uint8_t { Open, Failed, UnderWay };

class Reconnector final : public QObject, public PortLossHandler {
 public:
  struct Hooks {
    // One quiet try to open the port with the settings text. UnderWay: the window calls
    // ReopenFinished when that try has come to an end.
    std::function<ReopenResult(const std::string& port, const std::string& settings)> Open;
    // A port operation is under way further up the stack: a try now would reenter it.
    std::function<bool()> Busy;
    // The wait began or ended, or what the status line says of it changed.
    std::function<void()> Changed;
  };

  Reconnector(TerminalState& st, DeviceWatch& watch, Hooks hooks);
  ~Reconnector() override;

  void SetEnabled(bool on);
  bool Enabled() const { return enabled_; }
  // The connect command opened the port with this text: remember the device by its stable name
  // now, while it is there.
  void Connected(const std::string& portSpec);
  bool PortLost(uint32_t code) override;
  bool Waiting() const { return waiting_; }
  // DISCONNECT or closing the window: no more waiting, at once.
  void Stop();
  // What the status line says while waiting ("" otherwise), and the name it ends with.
  std::string Note() const;
  std::string NoteName() const;

  // The two events that start a try, also for tests that keep the timers still: the time of a
  // timed try has come (by the Clock), and something changed where the device lives.
  void TryIfDue();
  void DeviceChanged();
  // A try that was under way opened the port, or failed.
  void ReopenFinished(bool open);

 private:
  void Arm();
  void Try();
  void EndWait();

  struct Target {
    bool Known = false;
    bool Network = false;
    std::string Port, Speed, Stable;
  };

  TerminalState& st_;
  DeviceWatch& watch_;
  Hooks hooks_;
  Target target_;
  ReconnectPolicy policy_;
  bool enabled_ = false;
  bool waiting_ = false;
  bool watching_ = false;
  bool uploadCancelled_ = false;
  bool opening_ = false;  // a try is under way
  // A device that fails again as soon as it is reopened is not reopened at once every time.
  uint32_t reopenedTick_ = 0;
  bool reopened_ = false;
  int quickLosses_ = 0;
  QSocketNotifier* notifier_ = nullptr;
  QTimer timer_;
};

}  // namespace quorvel
