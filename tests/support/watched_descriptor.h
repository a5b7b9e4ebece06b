// SPDX-License-Identifier: MIT
// A descriptor the event loop can watch, readable while raised: what a port or a child watched
// by its descriptor hands the window (quiet while the peer is silent, raised when it has bytes).
#pragma once

namespace quorvel::test {

// POSIX: a non-blocking pipe; Windows: a datagram socket on the loopback that sends itself a
// datagram to raise (Qt watches only sockets there). Valid() false when none could be made.
class WatchedDescriptor {
 public:
  WatchedDescriptor();
  ~WatchedDescriptor();
  WatchedDescriptor(const WatchedDescriptor&) = delete;
  WatchedDescriptor& operator=(const WatchedDescriptor&) = delete;
  int Fd() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Readable from now on, until Lower.
  void Raise() const;
  void Lower() const;

 private:
  int fd_ = -1;
  int other_ = -1;
};

}  // namespace quorvel::test
