// SPDX-License-Identifier: MIT
// The requests that end the session (a terminal's SIGTERM, SIGINT, SIGHUP; Windows' console
// close, logoff and shutdown) turned into an orderly close.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QWidget>
#include <memory>

namespace quorvel {

// Installs the handlers (os/shutdown_requests.h). A handler only notes the request, so one that
// comes before the event loop runs is acted on once it does.
void InstallShutdownSignals();

// The last ending request as its signal number, 0 while none has come.
int CaughtShutdownSignal();

// Closes the window, as its close button would, when an ending request has come.
class ShutdownSignals final : public QObject {
 public:
  explicit ShutdownSignals(QWidget& window);
  ~ShutdownSignals() override;
  ShutdownSignals(const ShutdownSignals&) = delete;
  ShutdownSignals& operator=(const ShutdownSignals&) = delete;

 private:
  QWidget& window_;
  std::unique_ptr<QSocketNotifier> notifier_;  // where the requests come through a descriptor
};

}  // namespace quorvel
