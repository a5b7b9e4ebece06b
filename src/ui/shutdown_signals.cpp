// SPDX-License-Identifier: MIT
// The system's ending requests turned into the window's close, inside the event loop.
#include "ui/shutdown_signals.h"

#include <QMetaObject>

#include "os/shutdown_requests.h"

namespace quorvel {

// Turns ending requests into a close of the window, either by watching a descriptor in the event
// loop or through hooks that queue the close or run it at once.
void InstallShutdownSignals() { InstallShutdownRequests(); }

int CaughtShutdownSignal() { return CaughtShutdownRequest(); }

ShutdownSignals::ShutdownSignals(QWidget& window) : window_(window) {
  const auto close = [this] {
    window_.close();
    ShutdownDone();
  };
  if (const int fd = ShutdownDescriptor(); fd >= 0) {
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [close] {
      DrainShutdownNotes();
      close();
    });
  }
  ShutdownHooks hooks;
  // Queued, so the close runs later from the event loop and not inside the caller.
  hooks.Post = [this, close] { QMetaObject::invokeMethod(this, close, Qt::QueuedConnection); };
  hooks.CloseNow = close;
  SetShutdownHooks(std::move(hooks));
}

// The hooks capture this, so empty ones must replace them before the object goes.
ShutdownSignals::~ShutdownSignals() { SetShutdownHooks(ShutdownHooks{}); }

}  // namespace quorvel
