// SPDX-License-Identifier: MIT
// Ending signals through a self-pipe into the event loop, where the window closes in order.
#include "ui/shutdown_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel {
namespace {

// A signal handler can reach nothing else: the pipe and the signal's number live here.
int signalPipe[2] = {-1, -1};
volatile sig_atomic_t caughtSignal = 0;

void OnEndingSignal(int signo) {
  const int savedErrno = errno;
  caughtSignal = signo;
  const char note = 1;
  // A full pipe already holds a note that is waiting to be read.
  [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &note, 1);
  errno = savedErrno;
}

}  // namespace

void InstallShutdownSignals() {
  if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signo : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signo, &action, nullptr);
}

int CaughtShutdownSignal() { return caughtSignal; }

ShutdownSignals::ShutdownSignals(QWidget& window) : window_(window), notifier_(signalPipe[0], QSocketNotifier::Read) {
  notifier_.setEnabled(signalPipe[0] >= 0);
  QObject::connect(&notifier_, &QSocketNotifier::activated, this, [this] {
    char notes[64];
    while (::read(signalPipe[0], notes, sizeof notes) > 0) {}
    window_.close();
  });
}

}  // namespace quorvel
