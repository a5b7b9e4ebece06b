// SPDX-License-Identifier: MIT
// The quiet descriptor as a pipe nobody writes.
#include <unistd.h>

#include "support/quiet_descriptor.h"

namespace quorvel::test {

QuietDescriptor::QuietDescriptor() {
  int fds[2];
  if (::pipe(fds) == 0) {
    fd_ = fds[0];
    other_ = fds[1];
  }
}

QuietDescriptor::~QuietDescriptor() {
  if (fd_ >= 0) ::close(fd_);
  if (other_ >= 0) ::close(other_);
}

}  // namespace quorvel::test
