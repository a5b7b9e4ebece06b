// SPDX-License-Identifier: MIT
// The process's signal dispositions for failed writes.
#include "os/process_signals.h"

#include <signal.h>

#include <initializer_list>

namespace quorvel {

void IgnoreWriteSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (const int sig : {SIGXFSZ, SIGPIPE}) sigaction(sig, &ignore, nullptr);
}

}  // namespace quorvel
