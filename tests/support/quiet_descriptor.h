// SPDX-License-Identifier: MIT
// A descriptor the event loop can watch that never turns readable on its own: what a port
// watched by its descriptor hands the window while its peer is silent.
#pragma once

namespace quorvel::test {

// POSIX: a pipe's read end; Windows: a datagram socket on the loopback, which Qt's watch takes.
// Valid() false when none could be made.
class QuietDescriptor {
 public:
  QuietDescriptor();
  ~QuietDescriptor();
  QuietDescriptor(const QuietDescriptor&) = delete;
  QuietDescriptor& operator=(const QuietDescriptor&) = delete;
  int Fd() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  int other_ = -1;
};

}  // namespace quorvel::test
