// SPDX-License-Identifier: MIT
// NetSerial: a non-blocking TCP socket per port, with Telnet and the COM-PORT-OPTION on top.
#include "io/net/net_serial.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <tuple>
#include <utility>

#include "io/net/com_port_negotiation.h"
#include "io/net/host_lookup.h"
#include "io/net/net_socket.h"
#include "io/net/telnet_codec.h"
#include "io/serial/mode_text.h"

namespace quorvel {

namespace {

constexpr size_t NameLimit = 300;
// Escaped output not yet taken by the socket; WriteFile takes no more while this much waits.
constexpr size_t OutputLimit = 64 * 1024;
// What one step reads of a server that keeps sending: the step then lets the events in.
constexpr size_t StepReadLimit = 64 * 1024;
// The one-call forms look at the clock at least this often while they wait.
constexpr int WaitSliceMs = 5;

struct Scheme {
  const char* Prefix;
  bool Telnet;
};
const Scheme Schemes[] = {{TelnetScheme.data(), true}, {RawTcpScheme.data(), false}};

const Scheme* SchemeOf(const std::string& name) {
  const auto same = [](char prefix, char c) { return prefix == std::tolower(static_cast<unsigned char>(c)); };
  for (const Scheme& s : Schemes) {
    const size_t n = std::strlen(s.Prefix);
    if (name.size() >= n && std::equal(s.Prefix, s.Prefix + n, name.begin(), same)) return &s;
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

std::string Byte(uint8_t v) { return std::string(1, static_cast<char>(v)); }

}  // namespace

struct NetSerial::Port {
  enum class Stage : uint8_t { LookingUp, Connecting, Open };
  Port(int handle, const NetPortName& name, uint32_t startTick)
      : Handle(handle), Telnet(name.Telnet), Codec(name.Telnet), Name(name), StartTick(startTick) {}
  ~Port() { netsock::FreeAddresses(Addresses); }
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  int Handle;       // the placeholder until a socket takes its number (where the system can)
  int Socket = -1;  // the socket: the handle's own number where it could take it
  bool Telnet;
  TelnetCodec Codec;
  NetPortName Name;
  std::string Output;     // escaped bytes the socket has not taken yet
  std::string EarlyData;  // data read while the settings were agreed, for ReadFile
  LineSettings Settings;
  bool MaskSent = false;  // SET-MODEMSTATE-MASK has gone: the server reports the modem lines

  // The opening: the lookup, then one address after another until one connects.
  Stage Phase = Stage::LookingUp;
  uint32_t StartTick;
  std::unique_ptr<HostLookup> Lookup;
  addrinfo* Addresses = nullptr;
  const addrinfo* Next = nullptr;
  uint32_t ConnectError = netsock::Code().HostUnreachable;
  std::unique_ptr<ComPortNegotiation> Negotiation;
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

NetSerial::NetSerial(Clock& clock, uint32_t timeoutMs) : clock_(clock), timeoutMs_(timeoutMs) {}

NetSerial::~NetSerial() {
  while (!ports_.empty()) CloseHandle(ports_.begin()->first);
}

NetSerial::Port* NetSerial::Find(int handle) {
  const auto it = ports_.find(handle);
  return it == ports_.end() ? nullptr : it->second.get();
}

bool NetSerial::Fail(uint32_t error, std::string hint) {
  lastError_ = error != 0 ? error : netsock::Code().Io;
  lastHint_ = std::move(hint);
  return false;
}

bool NetSerial::Elapsed(const Port& p) const {
  return static_cast<uint32_t>(clock_.GetTickCount() - p.StartTick) >= timeoutMs_;
}

std::string NetSerial::Within() const { return " within " + std::to_string(timeoutMs_ / 1000) + " s"; }

StepState NetSerial::FailOpening(int& handle, uint32_t error, std::string hint) {
  CloseHandle(handle);
  handle = InvalidPortHandle;
  Fail(error, std::move(hint));
  return StepState::Failed;
}

// Each address in turn, on a socket that takes the handle's number: the handle stays the same
// while the addresses change.
StepState NetSerial::ConnectNext(Port& p, int& handle) {
  const std::string where = p.Name.Host + " port " + p.Name.Port;
  for (; p.Next != nullptr; p.Next = netsock::NextAddress(p.Next)) {
    DropSocket(p);
    const int socket = netsock::StartConnect(p.Handle, *p.Next, p.ConnectError);
    if (socket >= 0) {
      p.Socket = socket;
      p.Next = netsock::NextAddress(p.Next);
      p.Phase = Port::Stage::Connecting;
      return StepState::Waiting;
    }
  }
  const std::string hint = p.ConnectError == netsock::Code().ConnectionRefused
                               ? "nothing accepts connections at " + where
                               : "connecting to " + where + " failed";
  return FailOpening(handle, p.ConnectError, hint);
}

StepState NetSerial::GoOnOpening(Port& p, int& handle) {
  const std::string where = p.Name.Host + " port " + p.Name.Port;
  if (p.Phase == Port::Stage::LookingUp) {
    if (!p.Lookup->Done()) {
      if (!Elapsed(p)) return StepState::Waiting;
      return FailOpening(handle, netsock::Code().TimedOut,
                         "the name lookup of " + p.Name.Host + " gave no answer" + Within());
    }
    if (p.Lookup->Failure() != 0)
      return FailOpening(handle, p.Lookup->Failure(), "the name lookup of " + p.Name.Host + " failed");
    p.Addresses = p.Lookup->TakeAddresses();
    p.Next = p.Addresses;
    p.Lookup.reset();
    // A loopback connect is often done at once: looked at in the same step.
    if (const StepState state = ConnectNext(p, handle); state != StepState::Waiting) return state;
  }
  if (p.Phase == Port::Stage::Connecting) {
    if (!netsock::Ready(p.Socket, true)) {
      if (!Elapsed(p)) return StepState::Waiting;
      return FailOpening(handle, netsock::Code().TimedOut, where + " gave no answer to the connection" + Within());
    }
    if (const uint32_t error = netsock::ConnectResult(p.Socket); error != 0) {
      p.ConnectError = error;
      return ConnectNext(p, handle);
    }
    netsock::Tune(p.Socket);
    p.Phase = Port::Stage::Open;
    if (p.Telnet) p.Output = p.Codec.Greeting();
    if (!Flush(p)) return FailOpening(handle, lastError_, where + " closed the connection");
  }
  return StepState::Done;
}

StepState NetSerial::CreateFileStep(const std::string& name, int& handle) {
  if (handle == InvalidPortHandle) {
    const std::optional<NetPortName> parts = ParseNetworkPortName(name);
    if (!parts) {
      Fail(netsock::Code().Invalid, "a network port is rfc2217://HOST:PORT or tcp://HOST:PORT");
      return StepState::Failed;
    }
    // A descriptor of its own from the start, so that the handle is never another port's.
    uint32_t error = 0;
    const int placeholder = netsock::OpenPlaceholder(error);
    if (placeholder < 0) {
      Fail(error);
      return StepState::Failed;
    }
    auto port = std::make_unique<Port>(placeholder, *parts, clock_.GetTickCount());
    port->Lookup = std::make_unique<HostLookup>(parts->Host, parts->Port);
    ports_[placeholder] = std::move(port);
    handle = placeholder;
  }
  Port* p = Find(handle);
  if (p == nullptr) {
    handle = InvalidPortHandle;
    Fail(netsock::Code().BadHandle);
    return StepState::Failed;
  }
  return GoOnOpening(*p, handle);
}

// Waits between the steps of the one-call forms: on the step's descriptor, or a slice of time.
template <class Step>
StepState NetSerial::WaitFor(int handle, Step&& step) {
  for (;;) {
    const StepState state = step();
    if (state != StepState::Waiting) return state;
    bool forWrite = false;
    const int fd = StepDescriptor(handle, forWrite);
    netsock::WaitReady(fd, forWrite, WaitSliceMs);
  }
}

int NetSerial::CreateFile(const std::string& name) {
  int handle = InvalidPortHandle;
  WaitFor(handle, [&] { return CreateFileStep(name, handle); });
  return handle;
}

bool NetSerial::SetupComm(int handle, uint32_t, uint32_t) {
  return Find(handle) != nullptr || Fail(netsock::Code().BadHandle);
}

bool NetSerial::GetCommState(int handle, LineSettings& settings) {
  Port* p = Find(handle);
  if (p == nullptr) return Fail(netsock::Code().BadHandle);
  settings = p->Settings;
  return true;
}

bool NetSerial::BuildCommDCB(const std::string& text, LineSettings& settings) {
  return ParseModeText(text, settings) ||
         Fail(netsock::Code().Invalid, "the speed or framing is not one a port can be set to");
}

bool NetSerial::SetCommState(int handle, const LineSettings& s) {
  return WaitFor(handle, [&] { return SetCommStateStep(handle, s); }) == StepState::Done;
}

// The server must agree to the COM-PORT-OPTION before it takes settings; each setting is then
// answered with the value the port really has. One step reads a bounded amount and looks at
// the clock, so a server that never stops sending cannot hold the caller.
StepState NetSerial::SetCommStateStep(int handle, const LineSettings& s) {
  Port* p = Find(handle);
  if (p == nullptr || p->Phase != Port::Stage::Open) {
    Fail(netsock::Code().BadHandle);
    return StepState::Failed;
  }
  if (!p->Telnet) {
    p->Settings = s;
    return StepState::Done;
  }
  if (!p->Negotiation) {
    p->Negotiation = std::make_unique<ComPortNegotiation>(p->Codec, s, clock_.GetTickCount(), timeoutMs_);
  }
  ComPortNegotiation& n = *p->Negotiation;
  const auto fail = [&](uint32_t error, std::string hint) {
    p->Negotiation.reset();
    Fail(error, std::move(hint));
    return StepState::Failed;
  };
  uint8_t buffer[4096];
  for (size_t taken = 0; taken < StepReadLimit && n.Room() > 0;) {
    uint32_t error = 0;
    const long got =
        netsock::Receive(p->Socket, reinterpret_cast<char*>(buffer), std::min(sizeof buffer, n.Room()), error);
    if (got == netsock::Closed)
      return fail(error, "the server closed the connection before it answered the line settings");
    if (got == 0) break;
    if (got < 0) return fail(error, "the connection failed while the line settings were agreed");
    taken += static_cast<size_t>(got);
    n.Feed(buffer, static_cast<size_t>(got), p->EarlyData);
  }
  std::string out;
  const ComPortNegotiation::Outcome outcome = n.Step(clock_.GetTickCount(), out);
  // A server that keeps asking but never reads gets no more answers than the queue holds.
  if (p->Output.size() < 2 * OutputLimit) p->Output += out;
  if (!Flush(*p)) return fail(lastError_, "the connection failed while the line settings were agreed");
  using Outcome = ComPortNegotiation::Outcome;
  switch (outcome) {
    case Outcome::Waiting: return StepState::Waiting;
    case Outcome::Agreed:
      p->Settings = s;
      p->Negotiation.reset();
      return StepState::Done;
    case Outcome::Refused: return fail(netsock::Code().NotSupported, n.Describe(outcome));
    case Outcome::AnsweredOther: return fail(netsock::Code().Invalid, n.Describe(outcome));
    case Outcome::NoAnswer: return fail(netsock::Code().TimedOut, n.Describe(outcome));
    case Outcome::Flooded: return fail(netsock::Code().Protocol, n.Describe(outcome));
  }
  return StepState::Waiting;
}

int NetSerial::StepDescriptor(int handle, bool& forWrite) {
  forWrite = false;
  Port* p = Find(handle);
  if (p == nullptr) return -1;
  switch (p->Phase) {
    case Port::Stage::LookingUp: return p->Lookup ? p->Lookup->Descriptor() : -1;
    case Port::Stage::Connecting: forWrite = true; return p->Socket;
    case Port::Stage::Open:
      // A flooding server's bytes are left unread: only the time moves the step on then.
      return p->Negotiation && p->Negotiation->Room() == 0 ? -1 : p->Socket;
  }
  return -1;
}

bool NetSerial::SetCommTimeouts(int handle, const CommTimeouts&) {
  return Find(handle) != nullptr || Fail(netsock::Code().BadHandle);
}

bool NetSerial::Flush(Port& p) {
  size_t sent = 0;
  while (sent < p.Output.size()) {
    uint32_t error = 0;
    const long n = netsock::Send(p.Socket, p.Output.data() + sent, p.Output.size() - sent, error);
    if (n == 0) break;
    if (n < 0) {
      p.Output.erase(0, sent);
      return Fail(error);
    }
    sent += static_cast<size_t>(n);
  }
  p.Output.erase(0, sent);
  return true;
}

// One read from the socket, Telnet taken out; the negotiation answers go out at once.
bool NetSerial::Receive(Port& p, uint8_t* buffer, uint32_t size, uint32_t& count) {
  count = 0;
  uint32_t error = 0;
  const long n = netsock::Receive(p.Socket, reinterpret_cast<char*>(buffer), size, error);
  if (n < 0) return Fail(error);  // a closed connection too
  if (n == 0) return true;
  count = p.Telnet ? static_cast<uint32_t>(p.Codec.Decode(buffer, static_cast<size_t>(n))) : static_cast<uint32_t>(n);
  // A server that keeps asking but never reads gets no more answers than the queue holds.
  const std::string replies = p.Telnet ? p.Codec.TakeReplies() : std::string();
  if (p.Output.size() < 2 * OutputLimit) p.Output += replies;
  return Flush(p);
}

bool NetSerial::ReadFile(int handle, uint8_t* buffer, uint32_t size, uint32_t& count) {
  count = 0;
  Port* p = Find(handle);
  if (p == nullptr || p->Phase != Port::Stage::Open) return Fail(netsock::Code().BadHandle);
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
  if (p == nullptr || p->Phase != Port::Stage::Open) return Fail(netsock::Code().BadHandle);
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
  const auto it = ports_.find(handle);
  if (it == ports_.end()) return;
  DropSocket(*it->second);
  netsock::Close(it->second->Handle);
  ports_.erase(it);
}

std::string NetSerial::FormatMessage(uint32_t code) { return netsock::ErrorText(code); }

// A socket with a number of its own goes before the next one or with its port.
void NetSerial::DropSocket(Port& p) {
  if (p.Socket >= 0 && p.Socket != p.Handle) netsock::Close(p.Socket);
  p.Socket = -1;
}

std::string NetSerial::FailureHint(uint32_t code) { return code == lastError_ ? lastHint_ : std::string(); }

bool NetSerial::IsPortGone(uint32_t code) { return netsock::IsGone(code); }

// Break and modem lines exist only where the server speaks the COM-PORT-OPTION.
bool NetSerial::Control(int handle, uint8_t value) {
  Port* p = Find(handle);
  if (p == nullptr) return Fail(netsock::Code().BadHandle);
  if (!p->Telnet || !p->Codec.ComPortAgreed() || p->Phase != Port::Stage::Open)
    return Fail(netsock::Code().NotSupported, "the server does not speak the COM-PORT-OPTION (RFC 2217)");
  p->Output += TelnetCodec::ComCommand(telnet::SetControl, Byte(value));
  return Flush(*p);
}

bool NetSerial::EscapeCommFunction(int handle, uint32_t function) {
  using namespace telnet;
  switch (function) {
    case CommSetDtr: return Control(handle, DtrOn);
    case CommClearDtr: return Control(handle, DtrOff);
    case CommSetRts: return Control(handle, RtsOn);
    case CommClearRts: return Control(handle, RtsOff);
    default: return Fail(netsock::Code().Invalid);
  }
}

// The modem state byte has the bits of the Modem* values, and its low bits say which changed.
bool NetSerial::GetCommModemStatus(int handle, uint32_t& status) {
  status = 0;
  Port* p = Find(handle);
  if (p == nullptr) return Fail(netsock::Code().BadHandle);
  if (!p->Telnet || !p->Codec.ComPortAgreed() || p->Phase != Port::Stage::Open)
    return Fail(netsock::Code().NotSupported, "the server does not speak the COM-PORT-OPTION (RFC 2217)");
  if (!p->MaskSent) {
    p->MaskSent = true;
    p->Output += TelnetCodec::ComCommand(telnet::SetModemStateMask, Byte(0xFF));
    if (!Flush(*p)) return false;
  }
  const std::optional<uint8_t> state = p->Codec.ModemState();
  if (!state) return Fail(netsock::Code().NotSupported, "the server has not reported the modem lines");
  status = *state & (ModemCtsOn | ModemDsrOn | ModemRingOn | ModemRlsdOn);
  return true;
}

// A break's fault changes nothing, not even the last error.
void NetSerial::SetCommBreak(int handle) {
  const auto kept = std::pair{lastError_, lastHint_};
  if (!Control(handle, telnet::BreakOn)) std::tie(lastError_, lastHint_) = kept;
}

void NetSerial::ClearCommBreak(int handle) {
  const auto kept = std::pair{lastError_, lastHint_};
  if (!Control(handle, telnet::BreakOff)) std::tie(lastError_, lastHint_) = kept;
}

int NetSerial::PollDescriptor(int handle) {
  const Port* p = Find(handle);
  return p != nullptr && p->Phase == Port::Stage::Open ? p->Socket : -1;
}

bool NetSerial::HoldsBytes(int handle) {
  const Port* p = Find(handle);
  return p != nullptr && (!p->Output.empty() || !p->EarlyData.empty());
}

}  // namespace quorvel
