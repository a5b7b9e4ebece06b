// SPDX-License-Identifier: MIT
// Network serial ports against a real ser2net serving a pseudo-terminal: data both ways, line
// settings and break over RFC 2217, and the faults of a network link.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <thread>

#include "io/net/net_serial.h"
#include "io/serial_router.h"
#include "os/system_clock.h"
#include "serial/receive_pump.h"
#include "serial/serial_port.h"
#include "support/fakes.h"
#include "support/full_backlog.h"
#include "support/ser2net_peer.h"

namespace quorvel::test {
namespace {

// Exercises the network serial path through SerialRouter against a live ser2net process that
// serves a pseudo-terminal. Some tests call the port functions directly: OpenConfigured sets the
// port up, and WriteAll and ReadUntil move bytes that the peer object checks at the device end.
// Others go the terminal's way, where OpenPort starts the opening, FinishOpening completes it and
// repeated PumpTick calls carry data, breaks and faults; they judge by the Online flag and the
// dialog messages. The refused and the unanswered connect need no ser2net. This macro has to stand
// in a test body, because its skip and its assertion return from the enclosing function.
#define REQUIRE_SER2NET(peer)                                                \
  if (!Ser2netPeer::Available()) GTEST_SKIP() << "ser2net is not installed"; \
  ASSERT_TRUE((peer).Ready()) << "ser2net did not start:\n" << (peer).Log()

// Opened and configured as OpenPort does it; the handle, or -1 with the failed step in `step`.
int OpenConfigured(SerialApi& api, const std::string& name, uint32_t baud, std::string* step = nullptr,
                   const std::string& framing = "parity=n data=8 stop=1") {
  const int h = api.CreateFile(name);
  // Each later step runs only while this is empty, so it keeps the name of the first step that
  // failed, and stays empty on success.
  std::string failed = h < 0 ? "CreateFile" : "";
  LineSettings s;
  if (failed.empty() && !api.SetupComm(h, 1024, 1024)) failed = "SetupComm";
  if (failed.empty() && !api.GetCommState(h, s)) failed = "GetCommState";
  if (failed.empty() && !api.BuildCommDCB("baud=" + std::to_string(baud) + " " + framing, s)) failed = "BuildCommDCB";
  if (failed.empty() && !api.SetCommState(h, s)) failed = "SetCommState";
  if (step != nullptr) *step = failed;
  if (failed.empty()) return h;
  // A half-configured port is closed here, so a caller that gets -1 has nothing to release.
  if (h >= 0) api.CloseHandle(h);
  return -1;
}

// Reads until n bytes came or nothing came for two seconds, waiting on the port's descriptor.
std::string ReadUntil(SerialApi& api, int h, size_t n) {
  std::string out;
  uint8_t buf[4096];
  // The result can be longer than n, since each read asks for a whole buffer, or shorter when a
  // read fails or the line goes quiet.
  while (out.size() < n) {
    uint32_t count = 0;
    if (!api.ReadFile(h, buf, sizeof buf, count)) break;
    out.append(reinterpret_cast<const char*>(buf), count);
    // Polling waits until a read has come back empty, because bytes already held inside the port
    // would not make the descriptor readable.
    if (count > 0) continue;
    pollfd p{api.PollDescriptor(h), POLLIN, 0};
    // The two seconds bound one silence, not the whole transfer, so a slow but steady stream is
    // read to its end.
    if (::poll(&p, 1, 2000) <= 0) break;
  }
  return out;
}

// Hands over every byte, keeping the tail that a write did not take.
bool WriteAll(SerialApi& api, int h, const std::string& bytes) {
  size_t done = 0;
  // A write may take any part of the tail, including nothing; `done` moves only by what was taken,
  // so no byte is offered twice or skipped.
  while (done < bytes.size()) {
    uint32_t written = 0;
    if (!api.WriteFile(h, reinterpret_cast<const uint8_t*>(bytes.data() + done),
                       static_cast<uint32_t>(bytes.size() - done), written))
      return false;
    done += written;
    if (written == 0) {
      // The poll's result is not needed: whether room appeared or 10 ms passed, the loop offers
      // the same tail again.
      pollfd p{api.PollDescriptor(h), POLLOUT, 0};
      ::poll(&p, 1, 10);
    }
  }
  // What waits in the port's own queue goes out with the next calls.
  for (int i = 0; i < 200; ++i) {
    uint32_t written = 0;
    // A write of no bytes gives the port a chance to send what it has queued. After 200 rounds,
    // true means that every byte was accepted and no call failed, not that the peer has received
    // them.
    if (!api.WriteFile(h, nullptr, 0, written)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string AllByteValues() {
  std::string s;
  // The run includes 0xFF, which Telnet doubles on the wire, and CR and NUL, which it treats
  // specially outside binary mode.
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s + "\xff\xff\x00\r\n\r\x00\xff" + std::string(1, '\0');
}

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (char& c : s) {
    // The seed is fixed and the unsigned arithmetic wraps, so a given length yields the same bytes
    // on each run.
    x = x * 1103515245u + 12345u;
    // The low bits of such a generator repeat soon. The lowest bit kept, bit 23, has a period of
    // 2^24 steps, so a megabyte holds no repeat that could hide a moved block.
    c = static_cast<char>(x >> 23);
  }
  return s;
}

struct SchemeCase {
  const char* Label;
  bool Telnet;
};
const SchemeCase Schemes[] = {{"rfc2217", true}, {"tcp", false}};
// GoogleTest finds this by argument-dependent lookup and shows the label in its output instead of
// the raw bytes of the struct.
void PrintTo(const SchemeCase& c, std::ostream* os) { *os << c.Label; }

class NetSerialScheme : public ::testing::TestWithParam<SchemeCase> {};

std::string NameFor(const Ser2netPeer& peer, bool telnet) { return telnet ? peer.Rfc2217Name() : peer.RawName(); }

// Telnet must escape and restore bytes while tcp passes them as they are, yet both have to deliver
// the same string. Writing can finish before the peer receives because so few bytes fit in the
// buffers between them.
TEST_P(NetSerialScheme, EveryByteValueCrossesBothWaysUnchanged) {
  Ser2netPeer peer;
  REQUIRE_SER2NET(peer);
  SystemClock clock;
  SerialRouter api(clock);
  const int h = OpenConfigured(api, NameFor(peer, GetParam().Telnet), 115200);
  ASSERT_GE(h, 0) << api.FormatMessage(api.GetLastError()) << "\n" << peer.Log();
  const std::string bytes = AllByteValues();
  ASSERT_TRUE(WriteAll(api, h, bytes));
  EXPECT_EQ(peer.Receive(bytes.size()), bytes);
  peer.Send(bytes);
  EXPECT_EQ(ReadUntil(api, h, bytes.size()), bytes);
  api.CloseHandle(h);
}

TEST_P(NetSerialScheme, AMegabyteArrivesInOrderEachWay) {
  Ser2netPeer peer;
  REQUIRE_SER2NET(peer);
  SystemClock clock;
  SerialRouter api(clock);
  const int h = OpenConfigured(api, NameFor(peer, GetParam().Telnet), 115200);
  ASSERT_GE(h, 0) << api.FormatMessage(api.GetLastError());
  const std::string data = Pattern(1 << 20);
  // A megabyte is more than the buffers on the way can be relied on to hold, so sending and
  // reading have to overlap; one after the other, the sender could block for good.
  std::thread device([&] { peer.Send(data); });
  const std::string got = ReadUntil(api, h, data.size());
  device.join();
  ASSERT_EQ(got.size(), data.size());
  // Comparing inside EXPECT_TRUE keeps a megabyte of binary data out of the failure text; the size
  // check before it reports a short stream by its count.
  EXPECT_TRUE(got == data) << "the stream from the device was reordered or changed";

  std::string atDevice;
  std::thread reader([&] { atDevice = peer.Receive(data.size()); });
  // This is an EXPECT because an ASSERT would leave the test with `reader` still joinable, and
  // destroying such a thread ends the process. `atDevice` belongs to the thread until the join.
  EXPECT_TRUE(WriteAll(api, h, data));
  reader.join();
  ASSERT_EQ(atDevice.size(), data.size());
  EXPECT_TRUE(atDevice == data) << "the stream to the device was reordered or changed";
  api.CloseHandle(h);
}

// The label becomes the last part of the test name, so it has to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Ser2net, NetSerialScheme, ::testing::ValuesIn(Schemes),
                         [](const auto& info) { return std::string(info.param.Label); });

struct FramingCase {
  uint32_t Baud;
  const char* Mode;
  // Even parity shows 0 here just as no parity does. Odd is PARODD, space is CMSPAR, and mark is
  // both together.
  tcflag_t Parity;  // PARODD | CMSPAR as the device shows them
  bool TwoStop;
};

// A pseudo-terminal keeps the speed, the stop bits and the parity's kind, but forces 8 data
// bits and no parity; those two are seen only in the server's answers, which SetCommState checks.
TEST(NetSerialRfc2217, LineSettingsReachTheServedDevice) {
  const FramingCase cases[] = {
      {9600, "parity=n data=8 stop=1", 0, false},       {115200, "parity=e data=7 stop=1", 0, false},
      {57600, "parity=o data=8 stop=2", PARODD, true},  {1200, "parity=m data=6 stop=2", PARODD | CMSPAR, true},
      {12345, "parity=s data=8 stop=1", CMSPAR, false},
  };
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Baud) + " " + c.Mode);
    // A new server for each case means that settings left by the case before cannot satisfy this
    // one.
    Ser2netPeer peer;
    REQUIRE_SER2NET(peer);
    SystemClock clock;
    SerialRouter api(clock);
    std::string step;
    const int h = OpenConfigured(api, peer.Rfc2217Name(), c.Baud, &step, c.Mode);
    ASSERT_GE(h, 0) << step << ": " << api.FormatMessage(api.GetLastError());
    uint32_t baud = 0, cflag = 0;
    ASSERT_TRUE(peer.DeviceSpeed(baud, cflag));
    EXPECT_EQ(baud, c.Baud);
    // PARENB and CSIZE stay out of the comparison because the pseudo-terminal overrides them.
    EXPECT_EQ(cflag & (PARODD | CMSPAR), c.Parity);
    EXPECT_EQ((cflag & CSTOPB) != 0, c.TwoStop);
    api.CloseHandle(h);
  }
}

TEST(NetSerialRfc2217, AServerRefusingTheSettingsFailsAtSetCommState) {
  Ser2netPeer peer;
  REQUIRE_SER2NET(peer);
  TestTerminal t;
  SystemClock clock;
  SerialRouter api(clock);
  t.St.Serial = &api;
  OpenPort(t.St, peer.NoComPortName(), "baud=9600 parity=n data=8 stop=1");
  FinishOpening(t.St);
  EXPECT_FALSE(t.St.Online);
  ASSERT_EQ(t.Dialogs.Messages.size(), 1u);
  // The text is built in layers parted by \r: the step that failed, the error number with the
  // system's wording, then the detail that only the network port can supply.
  EXPECT_EQ(t.Dialogs.Messages[0],
            "Serial I/O error: SetCommState failed\r(95)  Operation not supported\r"
            "the server refused the COM-PORT-OPTION (RFC 2217); tcp:// carries the bytes without it");
  // The error code has to survive the cleanup after the failed opening.
  EXPECT_EQ(api.GetLastError(), static_cast<uint32_t>(EOPNOTSUPP));
}

TEST(NetSerialRfc2217, BreakOnAndOffReachTheDevice) {
  Ser2netOptions options;
  // The option is read when the peer is constructed, so it has to be set first.
  options.ProbeBreak = true;
  Ser2netPeer peer(options);
  REQUIRE_SER2NET(peer);
  TestTerminal t;
  SystemClock clock;
  SerialRouter api(clock);
  t.St.Serial = &api;
  OpenPort(t.St, peer.Rfc2217Name(), "baud=9600 parity=n data=8 stop=1");
  FinishOpening(t.St);
  ASSERT_TRUE(t.St.Online) << (t.Dialogs.Messages.empty() ? "" : t.Dialogs.Messages[0]);
  // ser2net clears the break when it opens the device; what counts is what follows.
  for (int i = 0; i < 20; ++i) {
    PumpTick(t.St);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The log keeps growing, so its length now marks where the calls caused by StartBreak begin.
  const size_t before = peer.BreakCalls().size();
  StartBreak(t.St);
  // The pump holds the break for its length in ticks, then clears it.
  std::string calls;
  // The loop ends as soon as both calls are logged, and gives up after 400 rounds of 5 ms, about
  // two seconds.
  for (int i = 0; i < 400 && calls != "on\noff\n"; ++i) {
    PumpTick(t.St);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    calls = peer.BreakCalls().substr(before);
  }
  EXPECT_EQ(calls, "on\noff\n");
  ClosePort(t.St);
}

// CPU time of this process, in milliseconds.
int64_t CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // User and system time of all threads are added. With 1.25 s user and 0.5 s system this gives 1
  // * 1000 + 750000 / 1000 = 1750.
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

TEST(NetSerialFaults, ServerStoppedMidStreamIsAFailedReadAndThenQuiet) {
  Ser2netPeer peer;
  REQUIRE_SER2NET(peer);
  TestTerminal t;
  SystemClock clock;
  SerialRouter api(clock);
  t.St.Serial = &api;
  OpenPort(t.St, peer.Rfc2217Name(), "baud=115200 parity=n data=8 stop=1");
  FinishOpening(t.St);
  ASSERT_TRUE(t.St.Online);
  // The handle is copied while the port is online, so that the test can still ask the router about
  // it after the failure.
  const int socket = t.St.PortHandle;
  // The test thread clears this flag while the device thread reads it, hence the atomic.
  std::atomic<bool> streaming{true};
  std::thread device([&] {
    const std::string line = "0123456789abcdef\r\n";
    while (streaming) {
      peer.Send(line);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (int i = 0; i < 40; ++i) {
    PumpTick(t.St);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  peer.Stop();
  for (int i = 0; i < 400 && t.St.Online; ++i) {
    PumpTick(t.St);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  streaming = false;
  // The join comes before the next ASSERT, which could otherwise return while the thread still
  // runs.
  device.join();
  EXPECT_FALSE(t.St.Online);
  ASSERT_EQ(t.Dialogs.Messages.size(), 1u);
  EXPECT_EQ(t.Dialogs.Messages[0], "Serial I/O error: ReadFile failed\r(104)  Connection reset by peer");
  EXPECT_EQ(api.PollDescriptor(socket), -1) << "the socket stays open";
  // Afterwards the pump goes on ticking with nothing to do: it must not spin on the dead link.
  const int64_t cpuBefore = CpuMs();
  QElapsedTimer wall;
  wall.start();
  while (wall.elapsed() < 1000) {
    PumpTick(t.St);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One second of ticks with 5 ms sleeps may use at most a fifth of one core; a loop spinning on
  // the dead link would use nearly all of it.
  EXPECT_LT(CpuMs() - cpuBefore, 200) << "CPU used while idle after the failure";
  EXPECT_EQ(t.Dialogs.Messages.size(), 1u);
}

TEST(NetSerialFaults, ARefusedConnectionFailsAtCreateFileWithTheSystemText) {
  const uint16_t port = FreeLoopbackPort();  // nothing listens there
  for (const char* scheme : {"rfc2217://", "tcp://"}) {
    SCOPED_TRACE(scheme);
    TestTerminal t;
    SystemClock clock;
    SerialRouter api(clock);
    t.St.Serial = &api;
    // The first answer is the text typed at the prompt; the nullopt after it answers a further
    // prompt with nothing.
    t.Dialogs.Answers = {std::string(scheme) + "127.0.0.1:" + std::to_string(port) + ":9600", std::nullopt};
    ConnectOrDisconnect(t.St);
    FinishOpening(t.St);
    EXPECT_FALSE(t.St.Online);
    ASSERT_EQ(t.Dialogs.Messages.size(), 1u);
    EXPECT_EQ(t.Dialogs.Messages[0],
              "Serial I/O error: CreateFile failed\r(111)  Connection refused\r"
              "nothing accepts connections at 127.0.0.1 port " +
                  std::to_string(port));
    EXPECT_EQ(api.GetLastError(), static_cast<uint32_t>(ECONNREFUSED));
    // The address belongs to the dialog's detail line only; the text for the bare code stays the
    // system's own.
    EXPECT_EQ(api.FormatMessage(api.GetLastError()), "Connection refused");
  }
}

// OpenPort returns at once; the event loop drives the opening, as the window does, until the
// bound of the connect step ends it with a message that names the step.
TEST(NetSerialFaults, AnUnansweredConnectGivesUpInTimeWhileTheLoopRuns) {
  // While the listening queue is full, a new connection is neither accepted nor refused, which
  // leaves the timeout as the only way out.
  FullBacklog target;
  ASSERT_NE(target.Port, 0) << "could not fill a listening socket's queue";
  TestTerminal t;
  SystemClock clock;
  SerialRouter api(clock);
  t.St.Serial = &api;
  QElapsedTimer wall;
  wall.start();
  OpenPort(t.St, "rfc2217://127.0.0.1:" + std::to_string(target.Port), "baud=9600 parity=n data=8 stop=1");
  // The time is taken before anything else runs, so it measures OpenPort alone.
  const qint64 openReturned = wall.elapsed();
  ASSERT_TRUE(OpeningUnderWay(t.St));
  int ticks = 0;
  QEventLoop loop;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++ticks;
    AdvanceConnect(t.St);
    if (!OpeningUnderWay(t.St)) loop.quit();
  });
  timer.start();
  // This is a safety net: if the opening never ended, the loop would still stop after 20 s and the
  // checks below would fail.
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  loop.exec();
  const qint64 elapsed = wall.elapsed();
  EXPECT_LT(openReturned, 100) << "OpenPort waited on the network";
  EXPECT_FALSE(t.St.Online);
  ASSERT_EQ(t.Dialogs.Messages.size(), 1u);
  EXPECT_EQ(t.Dialogs.Messages[0], "Serial I/O error: CreateFile failed\r(110)  Connection timed out\r127.0.0.1 port " +
                                       std::to_string(target.Port) + " gave no answer to the connection within 5 s");
  EXPECT_GE(elapsed, NetSerial::DefaultTimeoutMs - 50);
  EXPECT_LT(elapsed, NetSerial::DefaultTimeoutMs + 2000);
  // At one tick each 5 ms, a 5 s wait has room for about 1000, so 200 tolerates a busy machine but
  // not a blocked loop.
  EXPECT_GE(ticks, 200) << "the event loop stood still during the connect";
  EXPECT_EQ(t.St.PortHandle, InvalidPortHandle);
}

}  // namespace
}  // namespace quorvel::test
