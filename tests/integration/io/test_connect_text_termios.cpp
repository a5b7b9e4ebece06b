// SPDX-License-Identifier: MIT
// Every field of a connect text's mode text reaches the device: typed as the user types it at
// CONNECT, read back from termios. A pseudo-terminal holds the speed, stop bits and flow control
// but always frames 8 bits without parity and has no modem lines; a real port named by
// QUORVEL_TEST_SERIAL_DEVICE (say /dev/ttyUSB0 with nothing attached) holds every field.
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <termios.h>

#include <cstdlib>
#include <iostream>

#include "io/serial/posix_serial.h"
#include "serial/serial_port.h"
#include "support/fakes.h"
#include "support/pty_pair.h"

namespace quorvel {
namespace {

struct TermiosCase {
  const char* Speed;  // what follows the colon
  uint32_t Baud;
  tcflag_t Size;
  tcflag_t Parity;  // PARENB, PARODD, CMSPAR as set
  bool TwoStops, Rtscts, Xon;
  bool Dtr, Rts;
};

TEST(ConnectTextTermios, EachFieldOfTheModeTextReachesTheLine) {
  const TermiosCase cases[] = {
      {"9600", 9600, CS8, 0, false, false, false, true, true},
      {"9600,e,7,1", 9600, CS7, PARENB, false, false, false, true, true},
      {"19200,o,8,2", 19200, CS8, PARENB | PARODD, true, false, false, true, true},
      {"38400,m,7,1", 38400, CS7, PARENB | PARODD | CMSPAR, false, false, false, true, true},
      {"38400,s,6,2", 38400, CS6, PARENB | CMSPAR, true, false, false, true, true},
      {"300,n,5,1.5", 300, CS5, 0, true, false, false, true, true},
      {"9600,n,8,1,x", 9600, CS8, 0, false, false, true, true, true},
      {"9600,n,8,1,p", 9600, CS8, 0, false, true, false, true, true},
      {"115200 dtr=off rts=off", 115200, CS8, 0, false, false, false, false, false},
      {"115200 parity=e data=7 stop=2", 115200, CS7, PARENB, true, false, false, true, true},
      {"baud=115200 parity=n data=8 stop=1 dtr=off rts=off xon=on octs=on", 115200, CS8, 0, false, true, true, false,
       false},
      {"250000", 250000, CS8, 0, false, false, false, true, true},
  };
  const char* device = std::getenv("QUORVEL_TEST_SERIAL_DEVICE");
  for (const TermiosCase& c : cases) {
    SCOPED_TRACE(c.Speed);
    test::PtyPair pty;
    ASSERT_FALSE(pty.Path.empty());
    const bool onPty = device == nullptr || *device == '\0';
    if (onPty && (c.Size != CS8 || c.Parity != 0)) {
      std::cout << "[ skipped  ] a pseudo-terminal frames 8 bits without parity: " << c.Speed << "\n";
      continue;
    }
    PosixSerial api;
    test::TestTerminal t;
    t.St.Serial = &api;
    ConnectPortSpec(t.St, (onPty ? pty.Path : std::string(device)) + ":" + c.Speed, AfterFailedConnect::Stop);
    if (!onPty && !t.St.Online && c.Baud > 115200) {
      std::cout << "[ skipped  ] " << device << " cannot make " << c.Baud << " bit/s\n";
      continue;
    }
    ASSERT_TRUE(t.St.Online) << (t.Dialogs.Messages.empty() ? "" : t.Dialogs.Messages[0]);
    termios tio{};
    ASSERT_EQ(tcgetattr(t.St.PortHandle, &tio), 0);
    EXPECT_EQ(tio.c_cflag & CSIZE, c.Size);
    EXPECT_EQ(tio.c_cflag & (PARENB | PARODD | CMSPAR), c.Parity);
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.TwoStops);
    EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, c.Rtscts);
    EXPECT_EQ((tio.c_iflag & IXON) != 0, c.Xon);
    EXPECT_EQ((tio.c_iflag & IXOFF) != 0, c.Xon);
    uint32_t baud = 0;
    ASSERT_TRUE(GetLineSpeed(t.St.PortHandle, baud));
    EXPECT_EQ(baud, c.Baud);
    int lines = 0;
    if (ioctl(t.St.PortHandle, TIOCMGET, &lines) == 0) {
      EXPECT_EQ((lines & TIOCM_DTR) != 0, c.Dtr);
      EXPECT_EQ((lines & TIOCM_RTS) != 0, c.Rts);
    } else {
      std::cout << "[ skipped  ] no modem lines on a pseudo-terminal: " << c.Speed << "\n";
    }
    ClosePort(t.St);
  }
}

}  // namespace
}  // namespace quorvel
