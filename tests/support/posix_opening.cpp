// SPDX-License-Identifier: MIT
// Driving a network port's opening to its end, waiting on its descriptor with poll.
#include <poll.h>

#include "serial/serial_port.h"
#include "support/fakes.h"

namespace quorvel::test {

void FinishOpening(TerminalState& st, int limitMs) {
  for (int waited = 0; OpeningUnderWay(st) && waited < limitMs; waited += 5) {
    bool forWrite = false;
    const int fd = OpeningDescriptor(st, forWrite);
    pollfd p{fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    ::poll(&p, fd >= 0 ? 1 : 0, 5);
    AdvanceConnect(st);
  }
}

}  // namespace quorvel::test
