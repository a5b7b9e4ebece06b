// SPDX-License-Identifier: MIT
// NetSerial over winsock against real loopback servers: one of the test's own, and, where
// QUORVEL_TEST_LINUX_ECHO_PORT names one, an echo server of the host the test runs on (wine's
// winsock is the host's sockets underneath).
#include <winsock2.h>
// after winsock2.h, whose types it uses
#include <ws2tcpip.h>
// SerialApi's CreateFile and FormatMessage, not the system's macros of the same names.
#undef CreateFile
#undef FormatMessage

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "io/net/net_serial.h"

namespace quorvel {
namespace {

// Real sockets need real time to pass, so this clock runs and sleeps for real where other tests
// use a fake one.
class SteadyClock final : public Clock {
 public:
  uint32_t GetTickCount() override {
    using namespace std::chrono;
    // The cut to 32 bits wraps after about 49.7 days of milliseconds. Unsigned differences between
    // two ticks stay right across one wrap.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
  void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// A listening socket on 127.0.0.1 with a port of the system's choosing.
class Listener {
 public:
  Listener() {
    WSADATA data{};
    ::WSAStartup(MAKEWORD(2, 2), &data);
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The zeroed address leaves the port at 0, which lets bind choose a free one. After that
    // getsockname overwrites the same structure with the port chosen.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(socket_, 4);
    int size = sizeof a;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() {
    // The socket is closed before WSACleanup, which ends this object's share of winsock. Winsock
    // counts the startups, so each one needs its own cleanup.
    Close();
    ::WSACleanup();
  }
  int Port() const { return port_; }
  // This blocks until a connection is there. The tests call it after the client has connected,
  // which works in one thread because the listen queue completes the connection without an accept.
  SOCKET Accept() { return ::accept(socket_, nullptr, nullptr); }
  void Close() {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
    // Marking the socket as closed lets the destructor call Close again after an explicit call.
    socket_ = INVALID_SOCKET;
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  int port_ = 0;
};

// Reads what the port gives until want bytes came or the patience ends.
std::string ReadFor(NetSerial& net, int handle, size_t want) {
  std::string got;
  // A thousand empty reads with 5 ms pauses give about five seconds of patience. A failed read
  // ends the loop early with what has come so far, and the result can be longer than want, since
  // one read takes up to 256 bytes.
  for (int i = 0; i < 1000 && got.size() < want; ++i) {
    uint8_t buffer[256];
    uint32_t count = 0;
    if (!net.ReadFile(handle, buffer, sizeof buffer, count)) break;
    got.append(reinterpret_cast<char*>(buffer), count);
    if (count == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return got;
}

TEST(Win32NetSerial, TalksBothWaysWithALoopbackServerAndSeesItClose) {
  Listener server;
  SteadyClock clock;
  NetSerial net(clock);
  const int handle = net.CreateFile("tcp://127.0.0.1:" + std::to_string(server.Port()));
  ASSERT_NE(handle, InvalidPortHandle) << net.FormatMessage(net.GetLastError());
  EXPECT_GE(net.PollDescriptor(handle), 0);  // a socket a notifier can watch
  const SOCKET peer = server.Accept();
  ASSERT_NE(peer, INVALID_SOCKET);
  uint32_t written = 0;
  ASSERT_TRUE(net.WriteFile(handle, reinterpret_cast<const uint8_t*>("PRINT 1+1\r"), 10, written));
  EXPECT_EQ(written, 10u);
  char buffer[64];
  int got = 0;
  // TCP may deliver the ten bytes in several pieces, so they are gathered until all are there or
  // recv reports an end or an error.
  for (int i = 0; i < 100 && got < 10; ++i) {
    const int n = ::recv(peer, buffer + got, static_cast<int>(sizeof buffer) - got, 0);
    if (n <= 0) break;
    got += n;
  }
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(got)), "PRINT 1+1\r");
  ::send(peer, " 2\r\n", 4, 0);
  EXPECT_EQ(ReadFor(net, handle, 4), " 2\r\n");
  ::closesocket(peer);
  uint8_t b[16];
  uint32_t count = 0;
  bool failed = false;
  // Reads that succeed with no bytes are normal until the close has arrived, so the loop waits for
  // the first one that fails.
  for (int i = 0; i < 1000 && !failed; ++i) {
    failed = !net.ReadFile(handle, b, sizeof b, count);
    if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(failed);
  // An orderly close gives recv no error code of its own, so NetSerial has to report one, and it
  // is this one.
  EXPECT_EQ(net.GetLastError(), static_cast<uint32_t>(WSAECONNRESET));
  EXPECT_FALSE(net.FormatMessage(net.GetLastError()).empty());
  net.CloseHandle(handle);
}

TEST(Win32NetSerial, ARefusedConnectSaysSoInTheSystemsWords) {
  int port = 0;
  {
    Listener closed;  // a port that was just free, and is again
    port = closed.Port();
  }
  SteadyClock clock;
  NetSerial net(clock);
  EXPECT_EQ(net.CreateFile("tcp://127.0.0.1:" + std::to_string(port)), InvalidPortHandle);
  EXPECT_EQ(net.GetLastError(), static_cast<uint32_t>(WSAECONNREFUSED));
  // FailureHint is given just the code, so the host and port in its text come from the attempt the
  // object remembers.
  EXPECT_EQ(net.FailureHint(net.GetLastError()),
            "nothing accepts connections at 127.0.0.1 port " + std::to_string(port));
  EXPECT_FALSE(net.FormatMessage(net.GetLastError()).empty());
}

TEST(Win32NetSerial, AHostNameIsLookedUpOnTheSideAndTheStepsNeverWait) {
  Listener server;
  SteadyClock clock;
  NetSerial net(clock);
  int handle = InvalidPortHandle;
  StepState state = StepState::Waiting;
  for (int i = 0; i < 1000 && state == StepState::Waiting; ++i) {
    state = net.CreateFileStep("tcp://localhost:" + std::to_string(server.Port()), handle);
    if (state == StepState::Waiting) {
      EXPECT_NE(handle, InvalidPortHandle);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ASSERT_EQ(state, StepState::Done) << net.FormatMessage(net.GetLastError());
  const SOCKET peer = server.Accept();
  ASSERT_NE(peer, INVALID_SOCKET);
  ::send(peer, "ok", 2, 0);
  EXPECT_EQ(ReadFor(net, handle, 2), "ok");
  ::closesocket(peer);
  net.CloseHandle(handle);
}

TEST(Win32NetSerial, AnUnknownHostFailsWithTheLookupsWords) {
  SteadyClock clock;
  NetSerial net(clock);
  // The top-level name .invalid is reserved and does not resolve, so the failure comes from the
  // lookup and not from a connect.
  EXPECT_EQ(net.CreateFile("tcp://no-such-host.invalid:23"), InvalidPortHandle);
  EXPECT_EQ(net.FailureHint(net.GetLastError()), "the name lookup of no-such-host.invalid failed");
  EXPECT_FALSE(net.FormatMessage(net.GetLastError()).empty());
}

TEST(Win32NetSerial, EchoesThroughAServerOfTheHost) {
  const char* port = std::getenv("QUORVEL_TEST_LINUX_ECHO_PORT");
  // An empty variable counts as unset, which lets a script pass it along without a value.
  if (port == nullptr || *port == '\0') GTEST_SKIP() << "QUORVEL_TEST_LINUX_ECHO_PORT names no echo server";
  SteadyClock clock;
  NetSerial net(clock);
  const int handle = net.CreateFile(std::string("tcp://127.0.0.1:") + port);
  ASSERT_NE(handle, InvalidPortHandle) << net.FormatMessage(net.GetLastError());
  std::string sent;
  // The pattern repeats after 251 bytes, out of step with the 256-byte reads: byte 256 holds 5,
  // not 0. A block lost or swapped therefore shows in the comparison.
  for (int i = 0; i < 2000; ++i) sent += static_cast<char>(i % 251);
  uint32_t written = 0;
  size_t given = 0;
  std::string back;
  // Writing and reading take turns so that echoed bytes do not pile up while the rest is still
  // being sent. A write may take just a part, and given moves on by that part.
  for (int i = 0; i < 2000 && back.size() < sent.size(); ++i) {
    if (given < sent.size()) {
      ASSERT_TRUE(net.WriteFile(handle, reinterpret_cast<const uint8_t*>(sent.data() + given),
                                static_cast<uint32_t>(sent.size() - given), written));
      given += written;
    }
    back += ReadFor(net, handle, 1);
  }
  EXPECT_EQ(back, sent);
  net.CloseHandle(handle);
}

}  // namespace
}  // namespace quorvel
