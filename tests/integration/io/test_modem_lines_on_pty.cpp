// SPDX-License-Identifier: MIT
// The modem lines and the live speed change on a real pseudo-terminal: it has no modem lines, so
// the keys change nothing and the marks say the port cannot tell; its speed does change in place.
#include <gtest/gtest.h>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "io/serial/posix_serial.h"
#include "serial/control_lines.h"
#include "serial/receive_pump.h"
#include "serial/serial_port.h"
#include "support/fakes.h"
#include "support/pty_pair.h"

namespace quorvel {
namespace {

std::string Drain(int master) {
  std::string got;
  char buf[256];
  pollfd p{master, POLLIN, 0};
  while (::poll(&p, 1, 200) > 0 && (p.revents & POLLIN)) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

struct OnPty : ::testing::Test {
  test::PtyPair pty{true};
  PosixSerial real;
  test::TestTerminal t;
  void SetUp() override {
    ASSERT_FALSE(pty.Path.empty());
    t.St.Serial = &real;
    OpenPort(t.St, pty.Path, "baud=9600 parity=n data=8 stop=1");
    ASSERT_TRUE(t.St.Online) << t.Dialogs.LastMessage();
  }
  void TearDown() override { ClosePort(t.St); }
};

TEST_F(OnPty, APseudoTerminalRefusesTheModemLinesAndTheMarksSaySo) {
  uint32_t status = 0xFF;
  EXPECT_FALSE(real.GetCommModemStatus(t.St.PortHandle, status));
  EXPECT_NE(real.GetLastError(), 0u);
  EXPECT_EQ(status, 0u);
  EXPECT_FALSE(ToggleOutputLine(t.St, OutputLine::Dtr));
  EXPECT_TRUE(t.St.Lines.Dtr) << "a refused change is not believed";
  EXPECT_FALSE(PulseOutputLine(t.St, OutputLine::Rts));
  EXPECT_FALSE(PulseRunning(t.St));
  t.St.Lines.Watched = true;
  PumpTick(t.St);
  EXPECT_TRUE(t.St.Lines.Looked);
  EXPECT_FALSE(t.St.Lines.Known);
  EXPECT_TRUE(t.Dialogs.Messages.empty()) << "no message for a port without lines";
}

TEST_F(OnPty, TheSpeedAndFramingChangeWhileTheLineStaysOpen) {
  ASSERT_TRUE(WritePort(t.St, "before"));
  EXPECT_EQ(Drain(pty.Master), "before");
  // A pseudo-terminal keeps the speed and the stop bits it is given, not parity or data bits.
  EXPECT_EQ(StartLineChange(t.St, "115200,n,8,2"), "");
  EXPECT_FALSE(LineChangeRunning(t.St)) << "a local port takes it at once";
  LineSettings now;
  ASSERT_TRUE(real.GetCommState(t.St.PortHandle, now));
  EXPECT_EQ(now.BaudRate, 115200u);
  EXPECT_EQ(now.StopBits, 20);
  EXPECT_TRUE(t.Dialogs.Messages.empty()) << t.Dialogs.LastMessage();
  termios seen{};
  ASSERT_EQ(tcgetattr(pty.Master, &seen), 0);
  EXPECT_EQ(cfgetospeed(&seen), B115200) << "the peer's side sees the new speed";
  ASSERT_TRUE(WritePort(t.St, "after"));
  EXPECT_EQ(Drain(pty.Master), "after") << "the same open line";
  EXPECT_TRUE(t.St.Online);
}

}  // namespace
}  // namespace quorvel
