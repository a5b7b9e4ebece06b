// NetSerial: a non-blocking TCP socket per port, with Telnet and the COM-PORT-OPTION on top.
#include "io/net/net_serial.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "io/net/net_wait.h"
#include "io/net/telnet_codec.h"
#include "io/serial/posix_serial.h"

namespace quorvel {

namespace {

constexpr int NoHandle = -1;
constexpr size_t NameLimit = 300;
// Escaped output not yet taken by the socket; WriteFile takes no more while this much waits.
constexpr size_t OutputLimit = 64 * 1024;
// Data that arrives while settings are being agreed waits here for ReadFile; past this much the
// socket is left unread, so a flooding server cannot make it grow.
constexpr size_t EarlyDataLimit = 1 << 20;
// A dead network shows as a failed read after about 10 + 3 * 5 s instead of never, also while
// sent data waits for its acknowledgement.
constexpr int KeepIdleS = 10, KeepIntervalS = 5, KeepCount = 3;
constexpr unsigned UnacknowledgedMs = (KeepIdleS + KeepIntervalS * KeepCount) * 1000;

struct Scheme {
  const char* Prefix;
  bool Telnet;
};
const Scheme Schemes[] = {{TelnetScheme.data(), true}, {RawTcpScheme.data(), false}};

const Scheme* SchemeOf(const std::string& name) {
  for (const Scheme& s : Schemes) {
    const size_t n = std::strlen(s.Prefix);
    if (name.size() >= n && strncasecmp(name.c_str(), s.Prefix, n) == 0) return &s;
  }
  return nullptr;
}

bool ValidPort(const std::string& port) {
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
  const int n = std::stoi(port);
  return n >= 1 && n <= 65535;
}

// Host names in the letters of DNS; a bracketed IPv6 literal may add a zone ("fe80::1%eth0").
// Anything else is refused here rather than handed to the resolver and the network.
bool ValidHost(const std::string& host, bool bracketed) {
  if (host.empty() || host.size() > 253) return false;
  for (const char c : host) {
    const bool name = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    if (!name && !(bracketed && (c == ':' || c == '%'))) return false;
  }
  return !bracketed || host.find(':') != std::string::npos;
}

NetDeadline DeadlineIn(uint32_t ms) { return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms); }

int SocketError(int fd) {
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

void TuneSocket(int fd) {
  const int on = 1;
  // Keys go out as they are typed, not gathered for the next segment.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &KeepIdleS, sizeof KeepIdleS);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &KeepIntervalS, sizeof KeepIntervalS);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &KeepCount, sizeof KeepCount);
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &UnacknowledgedMs, sizeof UnacknowledgedMs);
}

// One address tried until the deadline: the connected socket, or -1 with the error.
int ConnectTo(const addrinfo& a, NetDeadline deadline, int& error) {
  const int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  int rc = ::connect(fd, a.ai_addr, a.ai_addrlen);
  error = rc == 0 ? 0 : errno;
  if (rc != 0 && error == EINPROGRESS) error = WaitForDescriptor(fd, POLLOUT, deadline) ? SocketError(fd) : ETIMEDOUT;
  if (error != 0) {
    ::close(fd);
    return -1;
  }
  TuneSocket(fd);
  return fd;
}

uint32_t ResolverError(int rc) {
  if (rc == EAI_SYSTEM) return static_cast<uint32_t>(errno != 0 ? errno : EIO);
  return ResolverErrorBase + static_cast<uint32_t>(-rc);
}

uint8_t ParityCode(char parity) {
  switch (parity) {
    case 'o': return 2;
    case 'e': return 3;
    case 'm': return 4;
    case 's': return 5;
    default: return 1;
  }
}

uint8_t StopCode(uint8_t stopBits) { return stopBits == 20 ? 2 : stopBits == 15 ? 3 : 1; }

std::string BigEndian(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string Byte(uint8_t v) { return std::string(1, static_cast<char>(v)); }

// A speed counts as taken within 2 %, as on a local port.
bool CloseEnough(uint32_t actual, uint32_t asked) {
  const uint64_t diff = actual > asked ? actual - asked : asked - actual;
  return diff * 50 <= asked;
}

// The framing commands, whose answers are checked, then flow control and the modem lines.
std::string SettingsCommands(const LineSettings& s) {
  using namespace telnet;
  std::string out = TelnetCodec::ComCommand(SetBaudRate, BigEndian(s.BaudRate)) +
                    TelnetCodec::ComCommand(SetDataSize, Byte(s.DataBits)) +
                    TelnetCodec::ComCommand(SetParity, Byte(ParityCode(s.Parity))) +
                    TelnetCodec::ComCommand(SetStopSize, Byte(StopCode(s.StopBits)));
  const uint8_t flow = s.XonXoff ? XonXoffFlow : (s.OutxCtsFlow || s.RtsFlow) ? HardwareFlow : NoFlow;
  out += TelnetCodec::ComCommand(SetControl, Byte(flow));
  if (!s.DtrFlow) out += TelnetCodec::ComCommand(SetControl, Byte(s.Dtr ? DtrOn : DtrOff));
  if (!s.RtsFlow) out += TelnetCodec::ComCommand(SetControl, Byte(s.Rts || s.RtsToggle ? RtsOn : RtsOff));
  return out;
}

bool TakenAsAsked(const ComPortAnswers& a, const LineSettings& s) {
  return CloseEnough(*a.BaudRate, s.BaudRate) && *a.DataSize == s.DataBits && *a.Parity == ParityCode(s.Parity) &&
         *a.StopSize == StopCode(s.StopBits);
}

}  // namespace

struct NetSerial::Port {
  explicit Port(int fd, bool telnet) : Fd(fd), Telnet(telnet), Codec(telnet) {}
  int Fd;
  bool Telnet;
  TelnetCodec Codec;
  std::string Output;     // escaped bytes the socket has not taken yet
  std::string EarlyData;  // data read while waiting for the server's answers
  LineSettings Settings;
};

std::optional<NetPortName> ParseNetworkPortName(const std::string& name) {
  const Scheme* scheme = SchemeOf(name);
  if (scheme == nullptr || name.size() > NameLimit) return std::nullopt;
  const std::string rest = name.substr(std::strlen(scheme->Prefix));
  NetPortName out;
  out.Telnet = scheme->Telnet;
  size_t colon = 0;
  const bool bracketed = !rest.empty() && rest[0] == '[';
  if (bracketed) {
    const size_t close = rest.find(']');
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return std::nullopt;
    out.Host = rest.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = rest.find(':');
    if (colon == std::string::npos) return std::nullopt;
    out.Host = rest.substr(0, colon);
  }
  out.Port = rest.substr(colon + 1);
  if (!ValidHost(out.Host, bracketed) || !ValidPort(out.Port)) return std::nullopt;
  return out;
}

NetSerial::NetSerial(uint32_t timeoutMs) : timeoutMs_(timeoutMs) {}

NetSerial::~NetSerial() {
  while (!ports_.empty()) CloseHandle(ports_.begin()->first);
}

NetSerial::Port* NetSerial::Find(int handle) {
  const auto it = ports_.find(handle);
  return it == ports_.end() ? nullptr : it->second.get();
}

bool NetSerial::Fail(int error) {
  lastError_ = static_cast<uint32_t>(error != 0 ? error : EIO);
  return false;
}

int NetSerial::CreateFile(const std::string& name) {
  const std::optional<NetPortName> parts = ParseNetworkPortName(name);
  if (!parts) {
    Fail(EINVAL);
    return NoHandle;
  }
  const NetDeadline deadline = DeadlineIn(timeoutMs_);
  addrinfo* list = nullptr;
  if (const int rc = ResolveStream(parts->Host, parts->Port, deadline, &list); rc != 0) {
    lastError_ = ResolverError(rc);
    return NoHandle;
  }
  int fd = -1;
  int error = EHOSTUNREACH;
  for (const addrinfo* a = list; a != nullptr && fd < 0; a = a->ai_next) fd = ConnectTo(*a, deadline, error);
  freeaddrinfo(list);
  if (fd < 0) {
    Fail(error);
    return NoHandle;
  }
  auto port = std::make_unique<Port>(fd, parts->Telnet);
  if (port->Telnet) port->Output = port->Codec.Greeting();
  if (!Flush(*port)) {
    ::close(fd);
    return NoHandle;
  }
  ports_[fd] = std::move(port);
  return fd;
}

bool NetSerial::SetupComm(int handle, uint32_t, uint32_t) { return Find(handle) != nullptr || Fail(EBADF); }

bool NetSerial::GetCommState(int handle, LineSettings& settings) {
  Port* p = Find(handle);
  if (p == nullptr) return Fail(EBADF);
  settings = p->Settings;
  return true;
}

bool NetSerial::BuildCommDCB(const std::string& text, LineSettings& settings) {
  return ParseModeText(text, settings) || Fail(EINVAL);
}

bool NetSerial::SetCommState(int handle, const LineSettings& s) {
  Port* p = Find(handle);
  if (p == nullptr) return Fail(EBADF);
  if (p->Telnet && !AwaitAnswers(*p, s)) return false;
  p->Settings = s;
  return true;
}

// The server must agree to the COM-PORT-OPTION before it takes settings; each setting is then
// answered with the value the port really has.
bool NetSerial::AwaitAnswers(Port& p, const LineSettings& s) {
  const NetDeadline deadline = DeadlineIn(timeoutMs_);
  ComPortAnswers& answers = p.Codec.Answers();
  bool sent = false;
  for (;;) {
    if (p.Codec.ComPortRefused()) return Fail(EOPNOTSUPP);
    if (p.Codec.ComPortAgreed() && !sent) {
      answers = ComPortAnswers{};
      p.Output += SettingsCommands(s);
      sent = true;
    }
    if (!Flush(p)) return false;
    if (sent && answers.BaudRate && answers.DataSize && answers.Parity && answers.StopSize) break;
    if (p.EarlyData.size() >= EarlyDataLimit || !WaitForDescriptor(p.Fd, POLLIN, deadline)) return Fail(ETIMEDOUT);
    uint8_t buffer[4096];
    uint32_t count = 0;
    if (!Receive(p, buffer, sizeof buffer, count)) return false;
    p.EarlyData.append(reinterpret_cast<const char*>(buffer), count);
  }
  return TakenAsAsked(answers, s) || Fail(EINVAL);
}

bool NetSerial::SetCommTimeouts(int handle, const CommTimeouts&) { return Find(handle) != nullptr || Fail(EBADF); }

bool NetSerial::Flush(Port& p) {
  size_t sent = 0;
  while (sent < p.Output.size()) {
    const ssize_t n = ::send(p.Fd, p.Output.data() + sent, p.Output.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    p.Output.erase(0, sent);
    return Fail(n < 0 ? errno : EIO);
  }
  p.Output.erase(0, sent);
  return true;
}

// One read from the socket, Telnet taken out; the negotiation answers go out at once.
bool NetSerial::Receive(Port& p, uint8_t* buffer, uint32_t size, uint32_t& count) {
  count = 0;
  for (;;) {
    const ssize_t n = ::recv(p.Fd, buffer, size, MSG_DONTWAIT);
    if (n == 0) return Fail(ECONNRESET);  // the server closed the connection
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) || Fail(errno);
    count = p.Telnet ? static_cast<uint32_t>(p.Codec.Decode(buffer, static_cast<size_t>(n))) : static_cast<uint32_t>(n);
    break;
  }
  // A server that keeps asking but never reads gets no more answers than the queue holds.
  const std::string replies = p.Telnet ? p.Codec.TakeReplies() : std::string();
  if (p.Output.size() < 2 * OutputLimit) p.Output += replies;
  return Flush(p);
}

bool NetSerial::ReadFile(int handle, uint8_t* buffer, uint32_t size, uint32_t& count) {
  count = 0;
  Port* p = Find(handle);
  if (p == nullptr) return Fail(EBADF);
  if (!p->EarlyData.empty()) {
    count = static_cast<uint32_t>(std::min<size_t>(size, p->EarlyData.size()));
    std::memcpy(buffer, p->EarlyData.data(), count);
    p->EarlyData.erase(0, count);
    return Flush(*p);
  }
  // Output queued by an earlier write goes on even when nobody writes again.
  return Flush(*p) && Receive(*p, buffer, size, count);
}

bool NetSerial::WriteFile(int handle, const uint8_t* bytes, uint32_t length, uint32_t& written) {
  written = 0;
  Port* p = Find(handle);
  if (p == nullptr) return Fail(EBADF);
  if (!Flush(*p)) return false;
  while (written < length && p->Output.size() < OutputLimit) {
    const uint32_t chunk = std::min<uint32_t>(length - written, static_cast<uint32_t>(OutputLimit - p->Output.size()));
    if (p->Telnet) p->Codec.Escape(bytes + written, chunk, p->Output);
    else p->Output.append(reinterpret_cast<const char*>(bytes + written), chunk);
    written += chunk;
    if (!Flush(*p)) return false;
  }
  return true;
}

void NetSerial::CloseHandle(int handle) {
  Port* p = Find(handle);
  if (p == nullptr) return;
  ::close(p->Fd);
  ports_.erase(handle);
}

std::string NetSerial::FormatMessage(uint32_t code) {
  if (code > ResolverErrorBase && code < ResolverErrorBase + 1000)
    return gai_strerror(-static_cast<int>(code - ResolverErrorBase));
  const char* text = strerrordesc_np(static_cast<int>(code));
  return text != nullptr ? text : std::string();
}

// Break and modem lines exist only where the server speaks the COM-PORT-OPTION.
void NetSerial::Control(int handle, uint8_t value) {
  Port* p = Find(handle);
  if (p == nullptr || !p->Telnet || !p->Codec.ComPortAgreed()) return;
  p->Output += TelnetCodec::ComCommand(telnet::SetControl, Byte(value));
  Flush(*p);
}

void NetSerial::SetCommBreak(int handle) { Control(handle, telnet::BreakOn); }

void NetSerial::ClearCommBreak(int handle) { Control(handle, telnet::BreakOff); }

int NetSerial::PollDescriptor(int handle) { return Find(handle) != nullptr ? handle : -1; }

}  // namespace quorvel
