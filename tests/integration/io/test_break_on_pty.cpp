// SPDX-License-Identifier: MIT
// The line break after the bytes typed before it, on a real pseudo-terminal whose peer has
// stopped reading for a while.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <string>

#include "io/serial/posix_serial.h"
#include "serial/receive_pump.h"
#include "serial/serial_port.h"
#include "serial/tx_unsent.h"
#include "support/fakes.h"
#include "support/pty_pair.h"

namespace quorvel {
namespace {

// The real port, noting how many bytes the device had taken when the break was set (a
// pseudo-terminal takes a break without trace).
class NotedPort final : public SerialApi {
 public:
  PosixSerial Real;
  size_t Taken = 0;
  long TakenAtBreak = -1;

  int CreateFile(const std::string& p) override { return Real.CreateFile(p); }
  bool SetupComm(int h, uint32_t i, uint32_t o) override { return Real.SetupComm(h, i, o); }
  bool GetCommState(int h, LineSettings& s) override { return Real.GetCommState(h, s); }
  bool BuildCommDCB(const std::string& t, LineSettings& s) override { return Real.BuildCommDCB(t, s); }
  bool SetCommState(int h, const LineSettings& s) override { return Real.SetCommState(h, s); }
  bool SetCommTimeouts(int h, const CommTimeouts& t) override { return Real.SetCommTimeouts(h, t); }
  bool ReadFile(int h, uint8_t* b, uint32_t n, uint32_t& c) override { return Real.ReadFile(h, b, n, c); }
  bool WriteFile(int h, const uint8_t* b, uint32_t n, uint32_t& w) override {
    const bool ok = Real.WriteFile(h, b, n, w);
    Taken += w;
    return ok;
  }
  void CloseHandle(int h) override { Real.CloseHandle(h); }
  uint32_t GetLastError() override { return Real.GetLastError(); }
  std::string FormatMessage(uint32_t c) override { return Real.FormatMessage(c); }
  bool IsPortGone(uint32_t c) override { return Real.IsPortGone(c); }
  std::string DevicePath(const std::string& n) override { return Real.DevicePath(n); }
  void SetCommBreak(int h) override {
    if (TakenAtBreak < 0) TakenAtBreak = static_cast<long>(Taken);
    Real.SetCommBreak(h);
  }
  void ClearCommBreak(int h) override { Real.ClearCommBreak(h); }
  uint32_t OutputQueued(int h) override { return Real.OutputQueued(h); }
};

// Everything the peer can read now.
std::string Drain(int master) {
  std::string got;
  char buf[4096];
  pollfd p{master, POLLIN, 0};
  while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

TEST(BreakOrderOnPty, KeysTypedBeforeTheBreakReachThePeerBeforeIt) {
  test::PtyPair pty(true);
  ASSERT_FALSE(pty.Path.empty());
  NotedPort port;
  test::TestTerminal t;
  t.St.Serial = &port;
  OpenPort(t.St, pty.Path, LineSettingsText("115200"));
  ASSERT_TRUE(t.St.Online) << (t.Dialogs.Messages.empty() ? "" : t.Dialogs.Messages.back());
  // Output that fills the line while the peer reads nothing; the rest waits in the tail.
  std::string filler;
  for (int i = 0; filler.size() < 100000; ++i) filler += "<" + std::to_string(i) + ">";
  ASSERT_TRUE(WritePort(t.St, filler));
  ASSERT_TRUE(HasUnsent(t.St)) << "the pseudo-terminal took it all";
  // Keys, then Alt+B, as the key handlers leave them.
  t.St.TxQueue += "key";
  StartBreak(t.St);
  auto tick = [&] {
    t.Clock.Now += PumpInterval;
    PumpTick(t.St);
  };
  for (int i = 0; i < 40; ++i) tick();
  EXPECT_EQ(port.TakenAtBreak, -1) << "the break went while bytes typed before it waited";
  // The peer reads again.
  std::string received;
  for (int i = 0; i < 2000 && port.TakenAtBreak < 0; ++i) {
    received += Drain(pty.Master);
    tick();
    ::usleep(500);
  }
  received += Drain(pty.Master);
  ASSERT_GE(port.TakenAtBreak, 0) << "no break";
  EXPECT_EQ(static_cast<size_t>(port.TakenAtBreak), filler.size() + 3);
  EXPECT_EQ(received, filler + "key");
  for (int i = 0; i < 21; ++i) tick();
  EXPECT_EQ(t.St.BreakTimer, -1);
  EXPECT_TRUE(t.St.Online);
  ClosePort(t.St);
}

}  // namespace
}  // namespace quorvel
