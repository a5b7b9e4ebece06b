// SPDX-License-Identifier: MIT
// A pseudo-terminal pair for tests: the test is the peer on the master side, the port (or the
// program under test) opens Path, the slave side.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <string>

namespace quorvel::test {

struct PtyPair {
  int Master = -1;
  int Slave = -1;    // open only when kept
  std::string Path;  // empty when no pair could be made

  // keepSlave holds the slave side open too, for a peer that looks at what waits there unread.
  explicit PtyPair(bool nonBlockingMaster = false, bool keepSlave = false) {
    int slave = -1;
    char name[128] = {};
    if (openpty(&Master, &slave, name, nullptr, nullptr) != 0) return;
    if (keepSlave) Slave = slave;
    else ::close(slave);
    Path = name;
    if (nonBlockingMaster) ::fcntl(Master, F_SETFL, ::fcntl(Master, F_GETFL) | O_NONBLOCK);
  }
  ~PtyPair() {
    CloseMaster();
    if (Slave >= 0) ::close(Slave);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  void CloseMaster() {
    if (Master >= 0) ::close(Master);
    Master = -1;
  }
};

}  // namespace quorvel::test
