// SPDX-License-Identifier: MIT
// PosixSerial on real pseudo-terminal pairs, the mode-text parser, and the pump end to end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "io/serial/port_list.h"
#include "io/serial/posix_serial.h"
#include "serial/receive_pump.h"
#include "serial/serial_port.h"
#include "support/fakes.h"
#include "support/pty_pair.h"

namespace quorvel {
namespace {

// A pseudo-terminal pair: the test plays the peer on the master, the port opens the slave path.
struct Pty : test::PtyPair {
  void Send(const std::string& bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(Master, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  // What the port sent, up to n bytes or until two seconds pass without any.
  std::string Receive(size_t n) const {
    std::string out;
    char buf[4096];
    while (out.size() < n) {
      pollfd p{Master, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) break;
      const ssize_t got = ::read(Master, buf, std::min(sizeof buf, n - out.size()));
      if (got <= 0) break;
      out.append(buf, static_cast<size_t>(got));
    }
    return out;
  }
};

// Opened and configured as OpenPort does it.
int OpenConfigured(PosixSerial& api, const std::string& path,
                   const std::string& mode = "baud=115200 parity=n data=8 stop=1") {
  const int h = api.CreateFile(path);
  if (h < 0) return h;
  LineSettings s;
  const bool ok = api.SetupComm(h, 1024, 1024) && api.GetCommState(h, s) && api.BuildCommDCB(mode, s) &&
                  api.SetCommState(h, s) && api.SetCommTimeouts(h, CommTimeouts{1, 0, 1, 0, 0});
  return ok ? h : -2;
}

std::string ReadAll(PosixSerial& api, int h, size_t n) {
  std::string out;
  uint8_t buf[4096];
  for (int spins = 0; out.size() < n && spins < 20000; ++spins) {
    uint32_t count = 0;
    if (!api.ReadFile(h, buf, sizeof buf, count)) break;
    if (count == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    out.append(reinterpret_cast<const char*>(buf), count);
  }
  return out;
}

// Printable lines with a running number, so a loss, repeat or reorder shows in the text.
std::string NumberedLines(size_t bytes) {
  std::string text;
  text.reserve(bytes + 64);
  for (int line = 0; text.size() < bytes; ++line) {
    text += "line " + std::to_string(line) + " the quick brown fox jumps over the lazy dog\r\n";
  }
  text.resize(bytes);
  return text;
}

TEST(PosixSerial, EveryOpeningStepWorksOnAPseudoTerminal) {
  Pty pty;
  ASSERT_FALSE(pty.Path.empty());
  PosixSerial api;
  const int h = OpenConfigured(api, pty.Path);
  ASSERT_GE(h, 0) << api.FormatMessage(api.GetLastError());
  LineSettings s;
  ASSERT_TRUE(api.GetCommState(h, s));
  EXPECT_EQ(s.BaudRate, 115200u);
  EXPECT_EQ(s.DataBits, 8);
  EXPECT_EQ(s.Parity, 'n');
  EXPECT_EQ(s.StopBits, 10);
  EXPECT_FALSE(s.XonXoff);
  // The break calls are accepted (a pseudo-terminal has no line to hold low).
  api.SetCommBreak(h);
  api.ClearCommBreak(h);
  api.CloseHandle(h);
}

// The descriptor to watch turns readable when bytes wait, and exists only for an open port.
TEST(PosixSerial, PollDescriptorIsReadableWhenBytesWait) {
  Pty pty;
  ASSERT_FALSE(pty.Path.empty());
  PosixSerial api;
  const int h = OpenConfigured(api, pty.Path);
  ASSERT_GE(h, 0) << api.FormatMessage(api.GetLastError());
  const int fd = api.PollDescriptor(h);
  ASSERT_GE(fd, 0);
  pollfd p{fd, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0) << "nothing waits yet";
  pty.Send("x");
  EXPECT_EQ(::poll(&p, 1, 2000), 1);
  uint8_t b = 0;
  uint32_t n = 0;
  ASSERT_TRUE(api.ReadFile(h, &b, 1, n));
  EXPECT_EQ(n, 1u);
  api.CloseHandle(h);
  EXPECT_EQ(api.PollDescriptor(h), -1);
  EXPECT_EQ(api.PollDescriptor(12345), -1);
}

// Raw both ways: no CR/LF translation, no flow-control bytes taken, NUL and 0xFF carried.
TEST(PosixSerial, BytesTravelUnchangedBothWays) {
  Pty pty;
  PosixSerial api;
  const int h = OpenConfigured(api, pty.Path);
  ASSERT_GE(h, 0);
  const std::string in("a\r\n\0\x11\x13\x03\x7f\xff z", 11);
  pty.Send(in);
  EXPECT_EQ(ReadAll(api, h, in.size()), in);
  const std::string out("x\n\0\r\x1b[A\xff", 9);
  uint32_t written = 0;
  ASSERT_TRUE(api.WriteFile(h, reinterpret_cast<const uint8_t*>(out.data()), out.size(), written));
  EXPECT_EQ(written, out.size());
  EXPECT_EQ(pty.Receive(out.size()), out);
}

TEST(PosixSerial, AnIdleReadReturnsAtOnceWithNothing) {
  Pty pty;
  PosixSerial api;
  const int h = OpenConfigured(api, pty.Path);
  ASSERT_GE(h, 0);
  uint8_t buf[16];
  uint32_t count = 99;
  EXPECT_TRUE(api.ReadFile(h, buf, sizeof buf, count));
  EXPECT_EQ(count, 0u);
}

// A write takes what the terminal's buffer has room for and returns; nothing waits for the
// peer. What was not taken goes out in later writes once the peer reads, whole and in order.
TEST(PosixSerial, AWriteTakesWhatTheDeviceTakesNowAndNeverWaits) {
  Pty pty;
  PosixSerial api;
  const int h = OpenConfigured(api, pty.Path);
  ASSERT_GE(h, 0);
  const std::string text = NumberedLines(1 << 20);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  uint32_t written = 0;
  ASSERT_TRUE(api.WriteFile(h, bytes, text.size(), written));
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, text.size()) << "a pseudo-terminal does not buffer a mebibyte";
  size_t sent = written;
  ASSERT_TRUE(api.WriteFile(h, bytes + sent, text.size() - sent, written));
  EXPECT_EQ(written, 0u) << "full, and nobody reads";
  std::string received;
  std::thread peer([&] { received = pty.Receive(text.size()); });
  while (sent < text.size()) {
    ASSERT_TRUE(api.WriteFile(h, bytes + sent, text.size() - sent, written));
    sent += written;
    if (written == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  peer.join();
  EXPECT_TRUE(received == text);
  api.CloseHandle(h);
}

TEST(PosixSerial, ASecondOpenIsRefusedUntilTheFirstCloses) {
  Pty pty;
  PosixSerial api, other;
  const int h = api.CreateFile(pty.Path);
  ASSERT_GE(h, 0);
  EXPECT_EQ(api.CreateFile(pty.Path), -1);
  EXPECT_EQ(api.GetLastError(), static_cast<uint32_t>(EBUSY));
  EXPECT_EQ(other.CreateFile(pty.Path), -1);
  // Another process is refused too.
  const pid_t child = fork();
  if (child == 0) {
    PosixSerial mine;
    _exit(mine.CreateFile(pty.Path) == -1 ? 0 : 1);
  }
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  api.CloseHandle(h);
  const int again = other.CreateFile(pty.Path);
  EXPECT_GE(again, 0);
  other.CloseHandle(again);
}

TEST(PosixSerial, WhatCannotBeOpenedFailsAtCreateFile) {
  PosixSerial api;
  struct Case {
    std::string path;
    int error;
  } cases[] = {{"/dev/quorvel-no-such-port", ENOENT}, {"/dev/null", ENOTTY}, {"/dev/", EISDIR}};
  for (const auto& c : cases) {
    EXPECT_EQ(api.CreateFile(c.path), -1) << c.path;
    EXPECT_EQ(api.GetLastError(), static_cast<uint32_t>(c.error)) << c.path;
  }
  EXPECT_EQ(api.FormatMessage(ENOENT), "No such file or directory");
  EXPECT_EQ(api.FormatMessage(999999), "");
}

// A pseudo-terminal master is never a serial line, by whatever path it is reached; the slave
// of the same pair, which a peer such as socat hands out, opens as before.
TEST(PosixSerial, APseudoTerminalMasterIsRefusedAtCreateFile) {
  Pty pty;
  ASSERT_FALSE(pty.Path.empty());
  std::vector<std::string> masters = {"/dev/ptmx", "/proc/self/fd/" + std::to_string(pty.Master)};
  if (access("/dev/pts/ptmx", R_OK | W_OK) == 0) masters.push_back("/dev/pts/ptmx");
  PosixSerial api;
  for (const std::string& path : masters) {
    EXPECT_EQ(api.CreateFile(path), -1) << path;
    EXPECT_EQ(api.GetLastError(), static_cast<uint32_t>(ENOTTY)) << path;
  }
  const int slave = api.CreateFile(pty.Path);
  EXPECT_GE(slave, 0);
  api.CloseHandle(slave);
}

// The connect command reports a master as any other device it cannot open.
TEST(PosixSerial, ConnectingToPtmxFailsAtCreateFile) {
  PosixSerial api;
  test::TestTerminal t;
  t.St.Serial = &api;
  t.Dialogs.Answers = {"ptmx:9600"};
  ConnectOrDisconnect(t.St);
  EXPECT_FALSE(t.St.Online);
  EXPECT_EQ(t.Dialogs.Messages, std::vector<std::string>{"Serial I/O error: CreateFile failed\r(25)  Inappropriate "
                                                         "ioctl for device\r/dev/ptmx is not a serial port"});
}

// A device that is not there: the system's reason, then the ports that are.
TEST(PosixSerial, AMissingDeviceSaysSoAndNamesThePortsPluggedIn) {
  PosixSerial api;
  test::TestTerminal t;
  t.St.Serial = &api;
  t.Dialogs.Answers = {"ttyQuorvelNone0:9600"};
  ConnectOrDisconnect(t.St);
  EXPECT_FALSE(t.St.Online);
  ASSERT_EQ(t.Dialogs.Messages.size(), 1u);
  const std::string& m = t.Dialogs.Messages[0];
  EXPECT_EQ(m.rfind("Serial I/O error: CreateFile failed\r(2)  No such file or directory\r", 0), 0u) << m;
  const std::vector<PortChoice> plugged = ListPlugInPorts();
  if (plugged.empty()) EXPECT_NE(m.find("no serial port is plugged in now"), std::string::npos) << m;
  else EXPECT_NE(m.find("ports plugged in now: " + plugged[0].Path), std::string::npos) << m;
}

// The other side going away is a failed read (after what was already read), never an idle line.
TEST(PosixSerial, TheOtherSideClosingFailsTheNextReadAndWrite) {
  Pty pty;
  PosixSerial api;
  const int h = OpenConfigured(api, pty.Path);
  ASSERT_GE(h, 0);
  pty.Send("last words");
  EXPECT_EQ(ReadAll(api, h, 10), "last words");
  pty.CloseMaster();
  uint8_t buf[64];
  uint32_t count = 0;
  EXPECT_FALSE(api.ReadFile(h, buf, sizeof buf, count));
  EXPECT_EQ(api.GetLastError(), static_cast<uint32_t>(EIO));
  EXPECT_EQ(api.FormatMessage(api.GetLastError()), "Input/output error");
  uint32_t written = 0;
  EXPECT_FALSE(api.WriteFile(h, buf, 1, written));
  api.CloseHandle(h);
}

TEST(PosixSerial, EveryStandardSpeedReadsBack) {
  Pty pty;
  PosixSerial api;
  const int h = OpenConfigured(api, pty.Path);
  ASSERT_GE(h, 0);
  for (uint32_t baud :
       {50u,     75u,     110u,     134u,     150u,     200u,     300u,     600u,     1200u,    1800u,
        2400u,   4800u,   9600u,    19200u,   38400u,   57600u,   115200u,  230400u,  460800u,  500000u,
        576000u, 921600u, 1000000u, 1152000u, 1500000u, 2000000u, 2500000u, 3000000u, 3500000u, 4000000u}) {
    LineSettings s;
    s.BaudRate = baud;
    EXPECT_TRUE(api.SetCommState(h, s)) << baud;
    LineSettings back;
    ASSERT_TRUE(api.GetCommState(h, back));
    EXPECT_EQ(back.BaudRate, baud);
  }
}

TEST(PosixSerial, OtherSpeedsGoThroughTermios2) {
  Pty pty;
  PosixSerial api;
  const int h = OpenConfigured(api, pty.Path);
  ASSERT_GE(h, 0);
  for (uint32_t baud : {31250u, 250000u, 1234567u}) {
    LineSettings s;
    s.BaudRate = baud;
    if (!api.SetCommState(h, s)) GTEST_SKIP() << "this kernel's pseudo-terminal refuses " << baud;
    LineSettings back;
    ASSERT_TRUE(api.GetCommState(h, back));
    EXPECT_EQ(back.BaudRate, baud);
  }
  // A standard speed after a custom one leaves the custom mode.
  LineSettings s;
  s.BaudRate = 9600;
  ASSERT_TRUE(api.SetCommState(h, s));
  ASSERT_TRUE(api.GetCommState(h, s));
  EXPECT_EQ(s.BaudRate, 9600u);
}

// A pseudo-terminal may not carry every framing; whatever it does not take is reported as a
// failure, never as a success with other settings.
TEST(PosixSerial, FramingIsTakenAsAskedOrRefused) {
  Pty pty;
  PosixSerial api;
  const int h = OpenConfigured(api, pty.Path);
  ASSERT_GE(h, 0);
  for (const char* mode : {"parity=e data=7", "parity=o", "parity=m", "parity=s", "data=5 stop=1.5", "data=6", "stop=2",
                           "parity=n data=8 stop=1"}) {
    LineSettings s;
    ASSERT_TRUE(api.GetCommState(h, s));
    ASSERT_TRUE(api.BuildCommDCB(mode, s)) << mode;
    if (api.SetCommState(h, s)) {
      LineSettings back;
      ASSERT_TRUE(api.GetCommState(h, back));
      EXPECT_EQ(back.Parity, s.Parity) << mode;
      EXPECT_EQ(back.DataBits, s.DataBits) << mode;
      EXPECT_EQ(back.StopBits, s.StopBits) << mode;
    } else {
      EXPECT_EQ(api.GetLastError(), static_cast<uint32_t>(EINVAL)) << mode;
    }
  }
  LineSettings plain;
  ASSERT_TRUE(api.BuildCommDCB("baud=9600 parity=n data=8 stop=1", plain));
  EXPECT_TRUE(api.SetCommState(h, plain));
}

TEST(PosixSerial, FramingNoUartCanProduceIsRefused) {
  Pty pty;
  PosixSerial api;
  const int h = OpenConfigured(api, pty.Path);
  ASSERT_GE(h, 0);
  struct Case {
    uint8_t data, stop;
    uint32_t baud;
  } cases[] = {{8, 15, 9600}, {5, 20, 9600}, {8, 10, 0}, {9, 10, 9600}};
  for (const auto& c : cases) {
    LineSettings s;
    s.DataBits = c.data;
    s.StopBits = c.stop;
    s.BaudRate = c.baud;
    EXPECT_FALSE(api.SetCommState(h, s)) << int(c.data) << " " << int(c.stop) << " " << c.baud;
    EXPECT_EQ(api.GetLastError(), static_cast<uint32_t>(EINVAL));
  }
}

TEST(PosixSerial, CallsOnAHandleItDidNotOpenFail) {
  PosixSerial api;
  LineSettings s;
  uint8_t buf[4];
  uint32_t n = 0;
  EXPECT_FALSE(api.SetupComm(0, 1024, 1024));
  EXPECT_FALSE(api.GetCommState(0, s));
  EXPECT_FALSE(api.ReadFile(0, buf, sizeof buf, n));
  EXPECT_FALSE(api.WriteFile(1, buf, 1, n));
  EXPECT_EQ(api.GetLastError(), static_cast<uint32_t>(EBADF));
}

TEST(ModeText, UsableTexts) {
  struct Case {
    std::string text;
    uint32_t baud;
    char parity;
    uint8_t data, stop;
    bool xon, octs, odsr, idsr, dtr, dtrFlow, rts, rtsFlow, rtsToggle, infinite;
  } cases[] = {
      {"baud=9600 parity=n data=8 stop=1", 9600, 'n', 8, 10, false, false, false, false, true, false, true, false,
       false, false},
      {"BAUD=38400 PARITY=E DATA=7 STOP=2", 38400, 'e', 7, 20, false, false, false, false, true, false, true, false,
       false, false},
      {"stop=1.5 data=5 parity=m baud=300", 300, 'm', 5, 15, false, false, false, false, true, false, true, false,
       false, false},
      {"  baud=250000\tparity=s  ", 250000, 's', 8, 10, false, false, false, false, true, false, true, false, false,
       false},
      {"baud=110", 110, 'n', 8, 20, false, false, false, false, true, false, true, false, false, false},
      {"baud=110 stop=1", 110, 'n', 8, 10, false, false, false, false, true, false, true, false, false, false},
      {"xon=on octs=on odsr=on idsr=on to=on", 9600, 'n', 8, 10, true, true, true, true, true, false, true, false,
       false, true},
      {"dtr=off rts=off", 9600, 'n', 8, 10, false, false, false, false, false, false, false, false, false, false},
      {"dtr=hs rts=hs", 9600, 'n', 8, 10, false, false, false, false, true, true, true, true, false, false},
      {"rts=tg parity=o", 9600, 'o', 8, 10, false, false, false, false, true, false, true, false, true, false},
      {"baud=4294967295", 4294967295u, 'n', 8, 10, false, false, false, false, true, false, true, false, false, false},
  };
  for (const auto& c : cases) {
    LineSettings s;
    s.XonXoff = s.OutxCtsFlow = true;  // flow control is off unless the text asks for it
    ASSERT_TRUE(ParseModeText(c.text, s)) << c.text;
    EXPECT_EQ(s.BaudRate, c.baud) << c.text;
    EXPECT_EQ(s.Parity, c.parity) << c.text;
    EXPECT_EQ(s.DataBits, c.data) << c.text;
    EXPECT_EQ(s.StopBits, c.stop) << c.text;
    EXPECT_EQ(
        (std::vector<bool>{s.XonXoff, s.OutxCtsFlow, s.OutxDsrFlow, s.DsrSensitivity, s.Dtr, s.DtrFlow, s.Rts,
                           s.RtsFlow, s.RtsToggle, s.InfiniteTimeout}),
        (std::vector<bool>{c.xon, c.octs, c.odsr, c.idsr, c.dtr, c.dtrFlow, c.rts, c.rtsFlow, c.rtsToggle, c.infinite}))
        << c.text;
  }
}

TEST(ModeText, UnusableTextsChangeNothing) {
  for (const char* text : {"",
                           "   ",
                           "baud=fast",
                           "baud=0",
                           "baud=-9600",
                           "baud=",
                           "baud=9600:1",
                           "baud=4294967296",
                           "baud=96OO",
                           "parity=x",
                           "parity=none",
                           "data=4",
                           "data=9",
                           "stop=3",
                           "stop=1.0",
                           "xon=yes",
                           "dtr=tg",
                           "rts=maybe",
                           "speed=9600",
                           "baud 9600",
                           "=9600",
                           "baud=9600,n,8,1",
                           "baud=9600 parity=n data=8 stop=1 bogus=1"}) {
    LineSettings s;
    s.BaudRate = 1200;
    s.XonXoff = true;
    EXPECT_FALSE(ParseModeText(text, s)) << text;
    EXPECT_EQ(s.BaudRate, 1200u) << text;
    EXPECT_TRUE(s.XonXoff) << text;
  }
}

// The pump end to end: the connect command opens the pty, a peer streams 1 MiB as fast as it
// can, and the engine's log holds exactly what was sent after many ticks.
struct PumpOnPty : ::testing::Test {
  Pty pty;
  PosixSerial api;
  test::TestTerminal t;
  void SetUp() override {
    ASSERT_FALSE(pty.Path.empty());
    t.St.Serial = &api;
    t.Dialogs.Answers = {pty.Path + ":115200"};
    ConnectOrDisconnect(t.St);
    ASSERT_TRUE(t.St.Online) << (t.Dialogs.Messages.empty() ? "" : t.Dialogs.Messages[0]);
    t.St.LogFile = t.Files.Create("rx.log");
    t.St.Logging = true;
    t.Clock.StepPerRead = 1;  // every look at the clock costs a millisecond, so the budget runs out
  }
  std::string Log() {
    if (t.St.LogFile) t.St.LogFile->Close();
    return t.Files.Disk["rx.log"];
  }
  // Ticks until the peer has finished and a tick then finds nothing, or the port closes; the
  // number of ticks. An empty read after the peer's last write means the terminal is drained.
  int PumpUntilDrained(const std::atomic<bool>& peerDone) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int ticks = 0;
    while (t.St.Online && std::chrono::steady_clock::now() < deadline) {
      const bool finished = peerDone;
      const uint32_t before = t.St.LastRxTick;
      const bool carrying = !t.St.RxCarry.empty();  // such a tick may spend its budget before reading
      PumpTick(t.St);
      ++ticks;
      if (t.St.LastRxTick != before || carrying) continue;
      if (finished) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return ticks;
  }
};

TEST_F(PumpOnPty, AMebibyteStreamArrivesWholeAndInOrder) {
  const std::string text = NumberedLines(1 << 20);
  std::atomic<bool> done{false};
  std::thread peer([&] {
    pty.Send(text);
    done = true;
  });
  const int ticks = PumpUntilDrained(done);
  peer.join();
  EXPECT_GT(ticks, 1);
  EXPECT_TRUE(t.St.Online);
  const std::string log = Log();
  EXPECT_EQ(log.size(), text.size());
  EXPECT_TRUE(log == text);
  EXPECT_TRUE(t.Dialogs.Messages.empty());
}

TEST_F(PumpOnPty, KeysGoOutAndAnswersComeBack) {
  t.St.TxQueue = "PRINT 1\r";
  pty.Send(std::string("\0ok\x05", 4));
  for (int i = 0; i < 50 && t.RowTrimmed(1) != "ok"; ++i) {
    PumpTick(t.St);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  PumpTick(t.St);
  EXPECT_EQ(pty.Receive(9), "PRINT 1\r\x06");
}

// The peer closes mid-stream: what arrived is a clean prefix, the failure is reported once,
// the port is closed and later ticks leave it alone.
TEST_F(PumpOnPty, ThePeerClosingMidStreamIsAFailedRead) {
  const std::string text = NumberedLines(256 * 1024);
  std::atomic<bool> done{false};
  std::thread peer([&] {
    pty.Send(text);
    pty.CloseMaster();
  });
  PumpUntilDrained(done);
  peer.join();
  EXPECT_FALSE(t.St.Online);
  EXPECT_EQ(t.Dialogs.Messages, std::vector<std::string>{"Serial I/O error: ReadFile failed\r(5)  Input/output error"});
  const std::string log = Log();
  EXPECT_TRUE(text.compare(0, log.size(), log) == 0);
  PumpTick(t.St);
  EXPECT_EQ(t.Dialogs.Messages.size(), 1u);
}

}  // namespace
}  // namespace quorvel
