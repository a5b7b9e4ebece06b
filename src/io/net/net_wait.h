// Bounded waits for the network that keep the calling thread's Qt event loop turning (timers and
// socket notifiers fire, user input waits), and a host name lookup bounded the same way.
#pragma once

#include <netdb.h>

#include <chrono>
#include <string>

namespace quorvel {

using NetDeadline = std::chrono::steady_clock::time_point;

// Waits until fd shows one of events (or an error or hang-up); false on time-out.
bool WaitForDescriptor(int fd, short events, NetDeadline deadline);

// getaddrinfo for a TCP stream, given up at the deadline (EAI_AGAIN then). Numeric addresses are
// answered at once; a name is looked up on a worker thread so the wait can end on time.
// 0 with *list set (free it with freeaddrinfo), else an EAI_ code (EAI_SYSTEM: see errno).
int ResolveStream(const std::string& host, const std::string& port, NetDeadline deadline, addrinfo** list);

}  // namespace quorvel
