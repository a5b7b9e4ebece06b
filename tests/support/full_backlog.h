// SPDX-License-Identifier: MIT
// A listening socket whose accept queue is full: the kernel drops further SYNs, so a connect to
// it neither completes nor fails, as towards an unreachable host, without leaving this machine.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "support/loopback.h"

namespace quorvel::test {

struct FullBacklog {
  int Listener = -1;
  std::vector<int> Fillers;
  uint16_t Port = 0;  // 0 when the queue could not be filled
  FullBacklog() {
    sockaddr_in a{};
    Listener = BindLoopback(a);
    if (Listener < 0 || ::listen(Listener, 0) != 0) return;
    // Connect until one stays pending: from then on the queue is full.
    for (int i = 0; i < 16; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      Fillers.push_back(fd);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) continue;
      pollfd p{fd, POLLOUT, 0};
      if (errno == EINPROGRESS && ::poll(&p, 1, 200) == 0) {
        Port = ntohs(a.sin_port);
        return;
      }
    }
  }
  ~FullBacklog() {
    for (const int fd : Fillers) ::close(fd);
    if (Listener >= 0) ::close(Listener);
  }
  FullBacklog(const FullBacklog&) = delete;
  FullBacklog& operator=(const FullBacklog&) = delete;
};

}  // namespace quorvel::test
