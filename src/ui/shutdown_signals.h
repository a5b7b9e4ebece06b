// SPDX-License-Identifier: MIT
// The signals that end a terminal program (SIGTERM, SIGINT, SIGHUP) turned into an orderly close.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QWidget>

namespace quorvel {

// Installs the handlers. A handler only notes the signal and writes a byte to a pipe, so a
// signal that comes before the event loop runs is acted on once it does.
void InstallShutdownSignals();

// The last ending signal caught, 0 while none has come.
int CaughtShutdownSignal();

// Closes the window, as its close button would, when an ending signal has come.
class ShutdownSignals final : public QObject {
 public:
  explicit ShutdownSignals(QWidget& window);

 private:
  QWidget& window_;
  QSocketNotifier notifier_;
};

}  // namespace quorvel
