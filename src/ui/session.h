// SPDX-License-Identifier: MIT
// The session with the board beside the main window: the one connect procedure (the panel's
// CONNECT, the command line, a reconnect), a connect under way moved on by its watch, the wait
// for a port that went away, and what every connect or disconnect leaves behind.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/terminal_state.h"
#include "serial/serial_port.h"
#include "ui/qt_dialogs.h"
#include "ui/user_settings.h"

class QSocketNotifier;
class QTimer;

namespace quorvel {

class DeviceWatch;
class Dialogs;
class Reconnector;
enum class ReopenResult : uint8_t;

// What the session needs of the main window.
struct SessionHooks {
  // Runs port work as the window runs its own (the port's watch off meanwhile).
  std::function<void(const std::function<void()>&)> OnPort;
  // Port work of the window's is under way: a reopen now would reenter it.
  std::function<bool()> PortBusy;
  std::function<const UserSettings&()> Settings;
  std::function<void(const std::function<void(UserSettings&)>&)> ChangeSettings;
  // The port opened, closed or began to open: the window's captions and status follow.
  std::function<void()> ConnectionChanged;
  // The wait for a port that went away began or ended, or its note changed.
  std::function<void()> PortNoteChanged;
};

class Session final : public QObject {
 public:
  // devices: where a port that went away is awaited; null for the system's own watch.
  Session(TerminalState& st, DeviceWatch* devices, SessionHooks hooks);
  ~Session() override;

  // The one connect procedure for a PortSpec already typed (the command line's): tried as the
  // prompt's answer, then as `after` says. A network port's connect goes on while the window
  // stays live; Esc, DISCONNECT or closing the window ends it.
  void Connect(const std::string& portSpec, AfterFailedConnect after = AfterFailedConnect::Prompt);
  // The panel's CONNECT / DISCONNECT: the prompt, or the port closed, or the wait for a port that
  // went away ended.
  void ConnectOrDisconnect();
  // Esc while a connect is under way ends it; false when none is.
  bool CancelConnect();
  // The window closes: no more waiting, the port closed, no watch from now on.
  void Close();

  // The connect watch follows the opening under way (called from the window's FollowState).
  void FollowConnect();

  bool AwaitingPort() const;
  Reconnector& Reconnect() { return *reconnect_; }
  void SetReconnect(bool on);
  // What the reconnect's note says while waiting, and the name it ends with ("" otherwise).
  std::string PortNote() const;
  std::string PortNoteName() const;
  // CONNECT, or DISCONNECT while online, opening or awaiting a port.
  std::string ButtonCaption() const;
  // The PortSpecs of the network ports this run was online with, the latest first.
  const std::vector<std::string>& RecentPortSpecs() const { return recentPortSpecs_; }
  // What the connect prompt offers: the texts that opened a port before, most recent first, then
  // the network ports of this run and the ports plugged in now.
  std::vector<PortChoice> ConnectOffers() const;

 private:
  void Changed();
  void AdvanceNow();
  void RememberPortSpec();
  void AfterConnectionChange();
  ReopenResult Reopen(const std::string& port, const std::string& settings);
  void StopAwaitingPort();
  bool EndReopen();

  TerminalState& st_;
  SessionHooks hooks_;
  std::unique_ptr<DeviceWatch> ownWatch_;
  std::unique_ptr<Reconnector> reconnect_;
  QSocketNotifier* connectWatch_ = nullptr;  // the descriptor a connect under way waits on
  QTimer* connectTick_ = nullptr;            // a connect's deadlines, and steps only time moves
  bool advancing_ = false;                   // a connect step (and its message or prompt) runs
  bool closed_ = false;
  std::vector<std::string> recentPortSpecs_;
  bool onlineBefore_ = false;               // Online at the last change
  std::unique_ptr<Dialogs> reopenDialogs_;  // a reopen's: its failure is a try, not a message
  bool reopenUnderWay_ = false;             // a reopen's connect goes on in steps
};

}  // namespace quorvel
