// SPDX-License-Identifier: MIT
// Speeds outside the standard table, through Linux termios2 (BOTHER); kept apart from <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "io/serial/posix_serial.h"

namespace quorvel {

bool SetOtherSpeed(int fd, uint32_t baud) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  // Input speed bits cleared: the input follows the output speed.
  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER;
  t.c_ospeed = baud;
  t.c_ispeed = baud;
  return ioctl(fd, TCSETS2, &t) == 0;
}

bool GetLineSpeed(int fd, uint32_t& baud) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  baud = t.c_ospeed;
  return true;
}

}  // namespace quorvel
