// SPDX-License-Identifier: MIT
// Ending signals through a self-pipe that the event loop watches.
#include "os/shutdown_requests.h"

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

void InstallShutdownRequests() {
  if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signo : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signo, &action, nullptr);
}

int CaughtShutdownRequest() { return caughtSignal; }

int ShutdownDescriptor() { return signalPipe[0]; }

void DrainShutdownNotes() {
  char notes[64];
  while (signalPipe[0] >= 0 && ::read(signalPipe[0], notes, sizeof notes) > 0) {}
}

// Every request comes through the pipe; nobody waits for the close.
void SetShutdownHooks(ShutdownHooks) {}
void ShutdownDone() {}

}  // namespace quorvel
