// SPDX-License-Identifier: MIT
// The owner of an flock as /proc/locks lists it.
#include <gtest/gtest.h>

#include <sstream>

#include "io/serial/port_lock.h"

namespace quorvel {
namespace {

TEST(FlockHolder, TheOwnerOfAnFlockOnTheFile) {
  const std::string locks =
      "1: POSIX  ADVISORY  WRITE 111 00:1a:5 0 EOF\n"   // a record lock on the same file
      "2: FLOCK  ADVISORY  WRITE 222 00:1b:5 0 EOF\n"   // another file system
      "3: FLOCK  ADVISORY  WRITE 333 00:1a:6 0 EOF\n"   // another file
      "4: OFDLCK ADVISORY  READ  -1 00:1a:5 0 EOF\n"    // an open file description's lock
      "5: FLOCK  ADVISORY  WRITE 4242 00:1a:5 0 EOF\n"  // this one
      "5: -> FLOCK  ADVISORY  WRITE 5353 00:1a:5 0 EOF\n";
  struct Case {
    unsigned major, minor;
    unsigned long long inode;
    pid_t owner;
  } cases[] = {
      {0x00, 0x1a, 5, 4242}, {0x00, 0x1b, 5, 222}, {0x00, 0x1a, 6, 333}, {0x00, 0x1a, 7, 0}, {0x01, 0x1a, 5, 0},
  };
  for (const Case& c : cases) {
    std::istringstream in(locks);
    EXPECT_EQ(FlockHolderIn(in, c.major, c.minor, c.inode), c.owner) << c.minor << ":" << c.inode;
  }
}

// Device numbers are hexadecimal, the inode decimal; a waiter alone owns nothing.
TEST(FlockHolder, HexDevicesDecimalInodesAndWaiters) {
  std::istringstream big("7: FLOCK  ADVISORY  WRITE 77 fd:2a:123456789012 0 EOF\n");
  EXPECT_EQ(FlockHolderIn(big, 0xfd, 0x2a, 123456789012ull), 77);
  std::istringstream waiter("8: -> FLOCK  ADVISORY  WRITE 88 00:1a:5 0 EOF\n");
  EXPECT_EQ(FlockHolderIn(waiter, 0, 0x1a, 5), 0);
  std::istringstream garbage("nonsense\n\n9: FLOCK\n");
  EXPECT_EQ(FlockHolderIn(garbage, 0, 0x1a, 5), 0);
}

}  // namespace
}  // namespace quorvel
