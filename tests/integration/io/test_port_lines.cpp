// SPDX-License-Identifier: MIT
// What a connect leaves on the line: the termios flags read back from the device, and the
// modem-line levels each mode text asks for (read back too where the device has modem lines).
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "io/serial/posix_serial.h"
#include "serial/serial_port.h"
#include "support/fakes.h"
#include "support/pty_pair.h"

namespace quorvel {
namespace {

// A terminal connected through the real serial layer to the slave side of a fresh pair.
struct PtyPort : test::PtyPair {
  PosixSerial Api;
  test::TestTerminal T;
  PtyPort() { T.St.Serial = &Api; }
  ~PtyPort() {
    if (T.St.Online) ClosePort(T.St);
  }
};

TEST(PortLines, ConnectLeavesARawLocalLineThatHangsUpOnClose) {
  PtyPort p;
  ASSERT_FALSE(p.Path.empty());
  OpenPort(p.T.St, p.Path, "baud=19200 parity=n data=8 stop=1");
  ASSERT_TRUE(p.T.St.Online) << (p.T.Dialogs.Messages.empty() ? "" : p.T.Dialogs.Messages[0]);
  termios t{};
  ASSERT_EQ(tcgetattr(p.T.St.PortHandle, &t), 0);
  EXPECT_TRUE(t.c_cflag & CLOCAL) << "a line without carrier detect must still read";
  EXPECT_TRUE(t.c_cflag & CREAD);
  EXPECT_TRUE(t.c_cflag & HUPCL) << "DTR drops when the port closes";
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS));
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP));
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
}

// Pseudo-terminals have no modem lines; a device that has them reports what was set.
TEST(PortLines, ModemLinesReadBackWhereTheDeviceHasThem) {
  for (const char* text : {"baud=9600 dtr=on rts=on", "baud=9600 dtr=off rts=off", "baud=9600 dtr=off rts=on"}) {
    SCOPED_TRACE(text);
    PtyPort p;
    ASSERT_FALSE(p.Path.empty());
    OpenPort(p.T.St, p.Path, text);
    ASSERT_TRUE(p.T.St.Online);
    int lines = 0;
    if (ioctl(p.T.St.PortHandle, TIOCMGET, &lines) != 0) {
      std::cout << "[ skipped  ] no modem lines on a pseudo-terminal: only the requested levels are checked\n";
      continue;
    }
    LineSettings s;
    ASSERT_TRUE(ParseModeText(text, s));
    EXPECT_EQ((lines & TIOCM_DTR) != 0, s.Dtr);
    EXPECT_EQ((lines & TIOCM_RTS) != 0, s.Rts);
  }
}

TEST(PortLines, EachModeTextAsksForItsModemLevels) {
  struct Case {
    const char* Text;
    ModemLevels Want;
  } cases[] = {
      {"baud=9600", {true, true, true}},  // both raised unless told otherwise
      {"baud=9600 dtr=off", {false, true, true}},
      {"baud=9600 rts=off", {true, true, false}},
      {"baud=9600 dtr=off rts=off", {false, true, false}},
      {"baud=9600 dtr=hs", {true, true, true}},   // handshake DTR: raised
      {"baud=9600 rts=hs", {true, false, true}},  // handshake RTS: the driver's
      {"baud=9600 rts=tg", {true, true, true}},   // toggled RTS: held raised
      {"baud=9600 dtr=off rts=tg", {false, true, true}},
  };
  for (const Case& c : cases) {
    LineSettings s;
    ASSERT_TRUE(ParseModeText(c.Text, s)) << c.Text;
    const ModemLevels got = ModemLevelsFor(s);
    EXPECT_EQ(got, c.Want) << c.Text << ": dtr " << got.Dtr << " setRts " << got.SetRts << " rts " << got.Rts;
  }
}

}  // namespace
}  // namespace quorvel
