// SPDX-License-Identifier: MIT
// NetSerial against a scripted Telnet server on the loopback: how the server's answers decide
// SetCommState, data that arrives meanwhile, and writes that never wait on a stalled peer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <cerrno>
#include <thread>

#include "io/net/net_serial.h"
#include "io/net/telnet_codec.h"
#include "os/system_clock.h"
#include "support/byte_string.h"
#include "support/loopback.h"

namespace quorvel {
namespace {

using namespace telnet;

using test::B;

std::string Answer(uint8_t command, const std::string& value) { return TelnetCodec::ComCommand(command, value); }

std::string BaudAnswer(uint32_t baud) {
  // The speed travels as four bytes, highest first: 115200 is 0x0001C200 and becomes 0, 1, 194, 0.
  return Answer(ServerOffset + SetBaudRate,
                B({int(baud >> 24), int((baud >> 16) & 255), int((baud >> 8) & 255), int(baud & 255)}));
}

// One connection accepted on a loopback port; the script runs on its own thread.
class ScriptedServer {
 public:
  ScriptedServer() {
    sockaddr_in a{};
    listener_ = test::BindLoopback(a);
    ::listen(listener_, 1);
    port_ = ntohs(a.sin_port);
  }
  ~ScriptedServer() {
    if (thread_.joinable()) thread_.join();
    if (peer_ >= 0) ::close(peer_);
    ::close(listener_);
  }
  std::string Name() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
  std::string TcpName() const { return "tcp://127.0.0.1:" + std::to_string(port_); }

  // Accepts, then sends `opening`; once the client's stop-size command has come, sends `reply`.
  void Run(std::string opening, std::string reply) {
    // The strings are captured by copy because the thread outlives this call.
    thread_ = std::thread([this, opening, reply] {
      peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      Send(opening);
      const std::string stopCommand = B({Iac, Sb, ComPort, SetStopSize});
      // The search covers all that has come so far, so a command split between two reads is still
      // found. Two silent seconds or a closed connection also end the wait, and the reply is then
      // sent all the same.
      while (Received.find(stopCommand) == std::string::npos && ReadSome(2000)) {}
      Send(reply);
    });
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  void Send(const std::string& bytes) const {
    // MSG_NOSIGNAL turns a send to a client that has gone into an ignored error instead of a
    // SIGPIPE that would kill the test process.
    if (!bytes.empty()) (void)!::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  bool ReadSome(int waitMs) {
    pollfd p{peer_, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return false;
    char buf[65536];
    const ssize_t n = ::recv(peer_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    // The bytes are kept as they came, with Telnet commands and doubled IACs still in them.
    Received.append(buf, static_cast<size_t>(n));
    return true;
  }
  int Peer() const { return peer_; }
  std::string Received;

 private:
  int listener_ = -1;
  int peer_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

// The server asks for binary mode, offers it in return and asks for the COM port option, so binary
// holds in both directions.
const std::string Agree = B({Iac, Do, Binary, Iac, Will, Binary, Iac, Do, ComPort});
// The answers that confirm 115200 baud, 8 data bits, no parity, 1 stop bit.
const std::string Confirm = BaudAnswer(115200) + Answer(102, B({8})) + Answer(103, B({1})) + Answer(104, B({1}));

LineSettings Asked() {
  LineSettings s;
  // Only the speed is set; the other fields keep their defaults, which the answers in Confirm have
  // to match.
  s.BaudRate = 115200;
  return s;
}

// Opens server's port on api and sets it as Asked() says, the server running its script (the
// opening, then the reply to the stop size) to its end. A failure returns from here only: call it
// under ASSERT_NO_FATAL_FAILURE.
void OpenAgreed(ScriptedServer& server, NetSerial& api, int& h, const std::string& opening, const std::string& reply) {
  server.Run(opening, reply);
  h = api.CreateFile(server.Name());
  ASSERT_GE(h, 0);
  ASSERT_TRUE(api.SetCommState(h, Asked()));
  server.Join();
}

struct AnswerCase {
  const char* Label;
  std::string Opening;
  std::string Reply;
  bool Taken;
  // Compared only when Taken is false.
  int Error;
};

TEST(NetSerialProtocol, TheServersAnswersDecideTheSettings) {
  // The accepted 115300 is 100 off the 115200 asked for, about 0.09 percent, while 9600 is far
  // outside the tolerance. The last case shows that data and unrelated commands between the
  // answers do not disturb the matching.
  const AnswerCase cases[] = {
      {"confirmed", Agree, Confirm, true, 0},
      {"a speed within 2 percent", Agree,
       BaudAnswer(115300) + Answer(102, B({8})) + Answer(103, B({1})) + Answer(104, B({1})), true, 0},
      {"another speed", Agree, BaudAnswer(9600) + Answer(102, B({8})) + Answer(103, B({1})) + Answer(104, B({1})),
       false, EINVAL},
      {"another parity", Agree, BaudAnswer(115200) + Answer(102, B({8})) + Answer(103, B({3})) + Answer(104, B({1})),
       false, EINVAL},
      {"another data size", Agree, BaudAnswer(115200) + Answer(102, B({7})) + Answer(103, B({1})) + Answer(104, B({1})),
       false, EINVAL},
      {"the option refused", B({Iac, Dont, ComPort}), "", false, EOPNOTSUPP},
      {"no answers", Agree, "", false, ETIMEDOUT},
      {"answers split by data and other commands", Agree,
       BaudAnswer(115200) + "x" + B({Iac, 241}) + Answer(102, B({8})) + Answer(107, B({0})) + Answer(103, B({1})) +
           Answer(104, B({1})),
       true, 0},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.Label);
    ScriptedServer server;
    server.Run(c.Opening, c.Reply);
    SystemClock clock;
    // The short limit of 400 ms keeps the case without answers from waiting out the default
    // timeout.
    NetSerial api(clock, 400);
    const int h = api.CreateFile(server.Name());
    ASSERT_GE(h, 0) << api.FormatMessage(api.GetLastError());
    EXPECT_EQ(api.SetCommState(h, Asked()), c.Taken);
    if (!c.Taken) {
      EXPECT_EQ(api.GetLastError(), static_cast<uint32_t>(c.Error));
    }
    // Joining before the close lets the script finish on an open connection; if the stop-size
    // command never comes, it ends after its two silent seconds.
    server.Join();
    api.CloseHandle(h);
  }
}

TEST(NetSerialProtocol, DataThatCameWhileAgreeingIsReadFirstAndInOrder) {
  ScriptedServer server;
  SystemClock clock;
  NetSerial api(clock);
  int h = -1;
  ASSERT_NO_FATAL_FAILURE(OpenAgreed(server, api, h, Agree + "early " + B({Iac, Iac}), "during " + Confirm + "after"));
  std::string got;
  uint8_t buf[3];  // smaller than what waits, so it comes in several reads
  for (int i = 0; i < 2000 && got.size() < 19; ++i) {
    uint32_t count = 0;
    ASSERT_TRUE(api.ReadFile(h, buf, sizeof buf, count));
    got.append(reinterpret_cast<const char*>(buf), count);
    if (count == 0) usleep(1000);
  }
  EXPECT_EQ(got, "early " + B({Iac}) + "during after");
  api.CloseHandle(h);
}

TEST(NetSerialProtocol, WritesToAStalledPeerTakeWhatFitsAndNeverWait) {
  ScriptedServer server;
  SystemClock clock;
  NetSerial api(clock);
  int h = -1;
  ASSERT_NO_FATAL_FAILURE(OpenAgreed(server, api, h, Agree, Confirm));
  // The peer reads nothing now: the socket's buffers and the port's queue fill, then writes take 0.
  std::string data(32 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  std::string unsent = data;
  int zeroWrites = 0;
  QElapsedTimer slowest;
  qint64 longest = 0;
  for (int i = 0; i < 100000 && zeroWrites < 3 && !unsent.empty(); ++i) {
    uint32_t written = 0;
    slowest.start();
    ASSERT_TRUE(api.WriteFile(h, reinterpret_cast<const uint8_t*>(unsent.data()), static_cast<uint32_t>(unsent.size()),
                              written));
    longest = std::max(longest, slowest.elapsed());
    ASSERT_LE(written, unsent.size());
    unsent.erase(0, written);
    zeroWrites += written == 0 ? 1 : 0;
  }
  EXPECT_EQ(zeroWrites, 3) << "the stalled peer never filled the queue";
  EXPECT_LT(longest, 1000) << "a write waited on the peer";
  // The peer reads again: everything taken arrives, escaped, in order; the caller sends the rest.
  for (int i = 0; i < 100000 && !unsent.empty(); ++i) {
    uint32_t written = 0;
    ASSERT_TRUE(api.WriteFile(h, reinterpret_cast<const uint8_t*>(unsent.data()), static_cast<uint32_t>(unsent.size()),
                              written));
    unsent.erase(0, written);
    server.ReadSome(1);
  }
  uint32_t none = 0;
  for (int i = 0; i < 2000; ++i) {
    api.WriteFile(h, nullptr, 0, none);
    server.ReadSome(1);
  }
  // Binary mode is agreed, so only IAC is doubled on the way.
  TelnetCodec reference(true);
  reference.Greeting();
  std::string agree = Agree;
  reference.Decode(reinterpret_cast<uint8_t*>(agree.data()), agree.size());
  std::string escaped;
  reference.Escape(reinterpret_cast<const uint8_t*>(data.data()), data.size(), escaped);
  EXPECT_TRUE(unsent.empty());
  ASSERT_GE(server.Received.size(), escaped.size());
  EXPECT_TRUE(server.Received.compare(server.Received.size() - escaped.size(), escaped.size(), escaped) == 0)
      << "bytes lost, doubled or reordered";
  api.CloseHandle(h);
}

// Reads the port until `done` holds (the server's script runs meanwhile on this thread), for at
// most two seconds; the data read is kept.
template <class Done>
bool ReadUntil(NetSerial& api, int h, ScriptedServer& server, std::string& data, Done done) {
  for (int i = 0; i < 2000; ++i) {
    uint8_t buf[256];
    uint32_t count = 0;
    if (!api.ReadFile(h, buf, sizeof buf, count)) return false;
    data.append(reinterpret_cast<const char*>(buf), count);
    server.ReadSome(1);
    if (done()) return true;
  }
  return false;
}

// The modem lines over the COM-PORT-OPTION: DTR and RTS go as SET-CONTROL, the input lines come
// as NOTIFY-MODEMSTATE once the client has asked for them (SET-MODEMSTATE-MASK), not before.
TEST(NetSerialProtocol, TheModemLinesGoAsSetControlAndComeAsNotifyModemState) {
  ScriptedServer server;
  SystemClock clock;
  NetSerial api(clock);
  int h = -1;
  ASSERT_NO_FATAL_FAILURE(OpenAgreed(server, api, h, Agree, Confirm));
  server.Received.clear();
  const struct {
    uint32_t Function;
    int Value;
  } controls[] = {{CommClearDtr, DtrOff}, {CommSetDtr, DtrOn}, {CommClearRts, RtsOff}, {CommSetRts, RtsOn}};
  std::string expected;
  for (const auto& c : controls) {
    EXPECT_TRUE(api.EscapeCommFunction(h, c.Function));
    expected += B({Iac, Sb, ComPort, SetControl, c.Value, Iac, Se});
  }
  std::string data;
  ASSERT_TRUE(ReadUntil(api, h, server, data, [&] { return server.Received.size() >= expected.size(); }));
  EXPECT_EQ(server.Received, expected) << "nothing else went, no mask before the lines were asked for";

  uint32_t status = 0xFFFF;
  EXPECT_FALSE(api.GetCommModemStatus(h, status)) << "not reported yet";
  EXPECT_EQ(status, 0u);
  // Every line and every change reported; the value 255 goes doubled, as data IAC does.
  const std::string mask = B({Iac, Sb, ComPort, SetModemStateMask, 255, 255, Iac, Se});
  ASSERT_TRUE(ReadUntil(api, h, server, data, [&] { return server.Received.find(mask) != std::string::npos; }));
  const struct {
    int State;
    uint32_t Status;
  } reports[] = {{0x30 | 0x01, ModemCtsOn | ModemDsrOn}, {0xC0 | 0x0F, ModemRlsdOn | ModemRingOn}, {0x00, 0}};
  for (const auto& r : reports) {
    server.Send("a" + Answer(ServerOffset + NotifyModemState, B({r.State})) + "b");
    ASSERT_TRUE(ReadUntil(api, h, server, data, [&] {
      uint32_t now = 0;
      return api.GetCommModemStatus(h, now) && now == r.Status && data.size() % 2 == 0 && data.back() == 'b';
    })) << r.State;
  }
  EXPECT_EQ(data, "ababab") << "the reports never reach the data";
  EXPECT_EQ(server.Received.find(mask), server.Received.rfind(mask)) << "the mask goes once";
  api.CloseHandle(h);
}

TEST(NetSerialProtocol, ARawTcpPortHasNoModemLinesAndSendsNothingForThem) {
  ScriptedServer server;
  server.Run("", "");
  SystemClock clock;
  NetSerial api(clock);
  const int h = api.CreateFile(server.TcpName());
  ASSERT_GE(h, 0);
  ASSERT_TRUE(api.SetCommState(h, Asked()));
  uint32_t status = 0;
  EXPECT_FALSE(api.EscapeCommFunction(h, CommClearDtr));
  EXPECT_FALSE(api.GetCommModemStatus(h, status));
  api.CloseHandle(h);
  server.Join();
  EXPECT_EQ(server.Received, "");
}

// A change of speed and framing on the open port, in steps that never wait, with data arriving
// meanwhile: the settings go as the open's did, the server's answers decide, and no data is lost.
TEST(NetSerialProtocol, TheSpeedChangesOnTheOpenPortInSteps) {
  ScriptedServer server;
  SystemClock clock;
  NetSerial api(clock);
  int h = -1;
  ASSERT_NO_FATAL_FAILURE(OpenAgreed(server, api, h, Agree, Confirm));
  server.Received.clear();
  LineSettings slower = Asked();
  slower.BaudRate = 9600;
  slower.Parity = 'e';
  slower.DataBits = 7;
  slower.Dtr = false;
  ASSERT_EQ(api.SetCommStateStep(h, slower), StepState::Waiting);
  std::string data;
  const std::string stop = B({Iac, Sb, ComPort, SetStopSize});
  ASSERT_TRUE(ReadUntil(api, h, server, data, [&] { return server.Received.find(stop) != std::string::npos; }));
  EXPECT_NE(server.Received.find(BaudAnswer(9600).replace(3, 1, 1, char(SetBaudRate))), std::string::npos);
  EXPECT_NE(server.Received.find(B({Iac, Sb, ComPort, SetControl, DtrOff, Iac, Se})), std::string::npos);
  server.Send("during" + BaudAnswer(9600) + Answer(102, B({7})) + Answer(103, B({3})) + Answer(104, B({1})) + "after");
  StepState state = StepState::Waiting;
  for (int i = 0; i < 2000 && state == StepState::Waiting; ++i) {
    state = api.SetCommStateStep(h, slower);
    usleep(1000);
  }
  EXPECT_EQ(state, StepState::Done);
  LineSettings now;
  ASSERT_TRUE(api.GetCommState(h, now));
  EXPECT_EQ(now.BaudRate, 9600u);
  ASSERT_TRUE(ReadUntil(api, h, server, data, [&] { return data.find("after") != std::string::npos; }));
  EXPECT_EQ(data, "duringafter");
  api.CloseHandle(h);
}

// A listening socket on a loopback address of the given family; its port, or 0.
struct Listener {
  int Fd = -1;
  uint16_t Port = 0;
  explicit Listener(int family) {
    Fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, so bind picks a free one and getsockname reads it
    // back.
    sockaddr_storage store{};
    socklen_t size = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (family == AF_INET6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&store);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&store);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    auto* any = reinterpret_cast<sockaddr*>(&store);
    // A failure at any step leaves Port at 0, which the tests check; the destructor still closes
    // the socket if there is one.
    if (Fd < 0 || ::bind(Fd, any, size) != 0 || ::listen(Fd, 4) != 0 || getsockname(Fd, any, &size) != 0) return;
    Port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&store)->sin6_port
                                    : reinterpret_cast<sockaddr_in*>(&store)->sin_port);
  }
  ~Listener() {
    if (Fd >= 0) ::close(Fd);
  }
};

TEST(NetSerialProtocol, AnIpv6LiteralInBracketsConnects) {
  Listener server(AF_INET6);
  if (server.Port == 0) GTEST_SKIP() << "this machine has no IPv6 loopback";
  SystemClock clock;
  NetSerial api(clock);
  // The brackets keep the colons of the address apart from the one before the port. Nothing
  // accepts here: the kernel completes the connection from the listening queue, and that is enough
  // for tcp.
  const int h = api.CreateFile("tcp://[::1]:" + std::to_string(server.Port));
  EXPECT_GE(h, 0) << api.FormatMessage(api.GetLastError());
  api.CloseHandle(h);
}

// A name (not an address) is looked up on the worker thread; localhost needs no network.
TEST(NetSerialProtocol, AHostNameIsLookedUpAndEachAddressTried) {
  // It listens on IPv4 only, so where localhost gives ::1 first, the port has to go on to
  // 127.0.0.1.
  Listener server(AF_INET);
  ASSERT_NE(server.Port, 0);
  SystemClock clock;
  NetSerial api(clock);
  const int h = api.CreateFile("tcp://localhost:" + std::to_string(server.Port));
  EXPECT_GE(h, 0) << api.FormatMessage(api.GetLastError());
  api.CloseHandle(h);
}

TEST(NetSerialProtocol, ResolverErrorsHaveTheResolversText) {
  SystemClock clock;
  NetSerial api(clock);
  // The resolver's codes are negative here, so subtracting one from the base gives a number above
  // it, in a range of its own beside the errno values.
  EXPECT_EQ(api.FormatMessage(ResolverErrorBase - EAI_NONAME), gai_strerror(EAI_NONAME));
  EXPECT_EQ(api.FormatMessage(ECONNREFUSED), "Connection refused");
  EXPECT_LT(api.CreateFile("tcp://no host:1"), 0);
  // EINVAL shows that the space was caught while the name was parsed; a failed lookup would have
  // left a code built on ResolverErrorBase.
  EXPECT_EQ(api.GetLastError(), static_cast<uint32_t>(EINVAL)) << "a malformed name reached the resolver";
}

}  // namespace
}  // namespace quorvel
