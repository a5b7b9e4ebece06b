// SPDX-License-Identifier: MIT
// The watched descriptor as a pipe's read end, a byte in it while raised.
#include <fcntl.h>
#include <unistd.h>

#include "support/watched_descriptor.h"

namespace quorvel::test {

WatchedDescriptor::WatchedDescriptor() {
  int fds[2];
  if (::pipe(fds) != 0) return;
  for (int fd : fds) ::fcntl(fd, F_SETFL, O_NONBLOCK);
  fd_ = fds[0];
  other_ = fds[1];
}

WatchedDescriptor::~WatchedDescriptor() {
  if (fd_ >= 0) ::close(fd_);
  if (other_ >= 0) ::close(other_);
}

void WatchedDescriptor::Raise() const { (void)!::write(other_, "x", 1); }

void WatchedDescriptor::Lower() const {
  char b[64];
  while (::read(fd_, b, sizeof b) > 0) {}
}

}  // namespace quorvel::test
