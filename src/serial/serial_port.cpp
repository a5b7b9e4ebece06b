// The serial port: open, read, write and close through st.Serial, and the connect command.
#include "serial/serial_port.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/dialogs.h"
#include "platform/port_loss.h"
#include "platform/serial_api.h"
#include "serial/connect_text.h"

namespace quorvel {

namespace {

const std::string ErrorPrefix = "Serial I/O error: ";
constexpr uint32_t DriverQueue = 1024;
const CommTimeouts PortTimeouts{1, 0, 1, 0, 0};
constexpr size_t KeptTailCapacity = 64 * 1024;

void Show(TerminalState& st, const std::string& text) {
  if (st.SysDialogs != nullptr) st.SysDialogs->ShowMessage(text);
}

// Clears a busy flag when the call ends, also when a message box or the platform throws.
struct BusyFlag {
  explicit BusyFlag(bool& flag) : Flag(flag) { Flag = true; }
  ~BusyFlag() { Flag = false; }
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;
  bool& Flag;
};

// The system's text for a code, without the trailing control bytes, blanks and full stops.
std::string SystemText(SerialApi& api, uint32_t code) {
  std::string text;
  try {
    text = api.FormatMessage(code);
  } catch (...) {
    return std::string();
  }
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text.back());
    if (c >= 0x20 && c != 0x7F && c != ' ' && c != '.') break;
    text.pop_back();
  }
  return text;
}

// The common tail of a failed read or write: code first, then the close, then the message.
// A failure the port logic found itself (a stalled write) brings its own code.
void ReportIoFailure(TerminalState& st, const std::string& call, std::optional<uint32_t> ownCode) {
  uint32_t code = ownCode.value_or(0);
  bool known = true;
  try {
    if (!ownCode) code = st.Serial->GetLastError();
  } catch (...) {
    known = false;
  }
  const std::string text = known ? SystemText(*st.Serial, code) : std::string();
  ClosePort(st);
  if (!known) {
    Show(st, ErrorPrefix + call + " exception");
    return;
  }
  if (st.PortLoss != nullptr && st.PortLoss->PortLost(code)) return;
  Show(st, ErrorPrefix + call + " failed\r(" + std::to_string(code) + ")  " + text);
}

// A port refused because someone else has it: the system's text, which names the holder, on
// a second line. Every other failure to open keeps the one-line message.
std::string InUseDetail(TerminalState& st) {
  try {
    const uint32_t code = st.Serial->GetLastError();
    if (code != EBUSY) return std::string();
    return "\r(" + std::to_string(code) + ")  " + SystemText(*st.Serial, code);
  } catch (...) {
    return std::string();
  }
}

// One read or write under its busy flag; a failure or fault closes the port and is reported.
// The flag stays set until the message has been dismissed, so a nested tick cannot re-enter.
template <class Call>
bool GuardedIo(TerminalState& st, bool& busyFlag, const std::string& call, Call&& io) {
  if (busyFlag || !st.Online) return false;
  BusyFlag busy(busyFlag);
  bool ok = false;
  std::optional<uint32_t> ownCode;
  try {
    ok = io(ownCode);
  } catch (...) {
    ClosePort(st);
    Show(st, ErrorPrefix + call + " exception");
    return false;
  }
  if (!ok) ReportIoFailure(st, call, ownCode);
  return ok;
}

// Hands bytes to the device without waiting; taken is how many it took. Lengths beyond what
// one WriteFile can name go in pieces, as long as each piece is taken whole.
bool SendNow(TerminalState& st, std::string_view bytes, size_t& taken) {
  constexpr size_t piece = 1u << 20;
  taken = 0;
  while (taken < bytes.size()) {
    const auto length = static_cast<uint32_t>(std::min(piece, bytes.size() - taken));
    uint32_t written = 0;
    if (!st.Serial->WriteFile(st.PortHandle, reinterpret_cast<const uint8_t*>(bytes.data() + taken), length, written))
      return false;
    taken += std::min(written, length);
    if (written < length) break;
  }
  return true;
}

void ForgetTail(TxTail& tail) {
  tail.Bytes.clear();
  tail.Sent = 0;
  // A long line's tail gives its memory back once it has gone.
  if (tail.Bytes.capacity() > KeptTailCapacity) tail.Bytes.shrink_to_fit();
}

// Sends what the device takes now of the unsent tail. A device that has taken nothing for
// WriteStallMs fails the write, with the system's code for a time-out.
bool SendTail(TerminalState& st, std::optional<uint32_t>& ownCode) {
  TxTail& tail = st.TxUnsent;
  if (tail.Empty()) return true;
  size_t taken = 0;
  if (!SendNow(st, std::string_view(tail.Bytes).substr(tail.Sent), taken)) return false;
  const uint32_t now = GetTickCount(st);
  if (taken > 0) {
    tail.Sent += taken;
    tail.ProgressTick = now;
  }
  if (tail.Empty()) {
    ForgetTail(tail);
    tail.DrainedTick = now;
    return true;
  }
  if (ElapsedSince(st, tail.ProgressTick) < WriteStallMs) return true;
  ownCode = ETIMEDOUT;
  return false;
}

// New bytes go behind any unsent ones; with none waiting they go straight from the caller's
// text, and only what the device did not take is kept.
bool QueueAndSend(TerminalState& st, std::string_view text, std::optional<uint32_t>& ownCode) {
  TxTail& tail = st.TxUnsent;
  if (!tail.Empty()) {
    tail.Bytes.append(text);
    return SendTail(st, ownCode);
  }
  size_t taken = 0;
  if (!SendNow(st, text, taken)) return false;
  if (taken < text.size()) {
    tail.Bytes.assign(text.substr(taken));
    tail.Sent = 0;
    tail.ProgressTick = GetTickCount(st);
  }
  return true;
}

// Relative names stay inside /dev/: one path component, never "." or "..". An absolute path
// is the user's own choice and is taken as typed.
bool SafeRelativeName(const std::string& name) {
  return name.find('/') == std::string::npos && name != "." && name != "..";
}

// The steps after the open, in order; the name of the step that returned failure, or empty.
std::string ConfigurePort(TerminalState& st, const std::string& settings, std::string& step) {
  SerialApi& api = *st.Serial;
  const int h = st.PortHandle;
  step = "SetupComm";
  if (!api.SetupComm(h, DriverQueue, DriverQueue)) return step;
  LineSettings dcb;
  step = "GetCommState";
  if (!api.GetCommState(h, dcb)) return step;
  step = "BuildCommDCB";
  if (!api.BuildCommDCB(settings, dcb)) return step;
  step = "SetCommState";
  if (!api.SetCommState(h, dcb)) return step;
  step = "SetCommTimeouts";
  if (!api.SetCommTimeouts(h, PortTimeouts)) return step;
  return std::string();
}

void CloseQuietly(TerminalState& st) {
  if (st.PortHandle != InvalidPortHandle && st.Serial != nullptr) {
    try {
      st.Serial->CloseHandle(st.PortHandle);
    } catch (...) {}
  }
  st.PortHandle = InvalidPortHandle;
}

}  // namespace

std::string DevicePath(const std::string& portName) {
  const std::string name = portName.substr(0, PortNameLimit);
  if (!name.empty() && name[0] == '/') return name;
  if (!SafeRelativeName(name)) return std::string();
  return "/dev/" + name;
}

void OpenPort(TerminalState& st, const std::string& portName, const std::string& settings) {
  st.TxQueue.clear();
  if (!st.TxUnsent.Empty()) ++st.TxUnsent.Drops;
  ForgetTail(st.TxUnsent);
  std::string step;
  std::string failedStep;
  bool opened = false;
  bool asked = false;
  try {
    // A network name is not cut: a shortened host or port number would reach another peer.
    const std::string path = IsNetworkPortName(portName) ? portName : DevicePath(portName);
    step = "CreateFile";
    // A refused name fails as an unopenable device would, without reaching the system.
    asked = !path.empty() && st.Serial != nullptr;
    st.PortHandle = asked ? st.Serial->CreateFile(path) : InvalidPortHandle;
    opened = st.PortHandle != InvalidPortHandle;
    failedStep = opened ? ConfigurePort(st, settings, step) : step;
  } catch (...) {
    if (opened) CloseQuietly(st);
    Show(st, ErrorPrefix + step + " exception");
    return;
  }
  if (failedStep.empty()) {
    st.Online = true;
    return;
  }
  if (opened) CloseQuietly(st);
  Show(st, ErrorPrefix + failedStep + " failed" + (asked && !opened ? InUseDetail(st) : std::string()));
}

bool ReadPort(TerminalState& st, std::string& text) {
  uint8_t buffer[ReadChunk];
  uint32_t count = 0;
  const bool ok = GuardedIo(st, st.ReadBusy, "ReadFile", [&](std::optional<uint32_t>&) {
    return st.Serial->ReadFile(st.PortHandle, buffer, ReadChunk, count);
  });
  if (!ok) return false;
  text.assign(reinterpret_cast<const char*>(buffer), count < ReadChunk ? count : ReadChunk);
  return !text.empty();
}

bool WritePort(TerminalState& st, std::string_view text) {
  return GuardedIo(st, st.WriteBusy, "WriteFile",
                   [&](std::optional<uint32_t>& ownCode) { return QueueAndSend(st, text, ownCode); });
}

bool SendUnsent(TerminalState& st) {
  return GuardedIo(st, st.WriteBusy, "WriteFile",
                   [&](std::optional<uint32_t>& ownCode) { return SendTail(st, ownCode); });
}

bool TxPending(const TerminalState& st) { return !st.TxUnsent.Empty(); }

void ClosePort(TerminalState& st) {
  CloseQuietly(st);
  st.Online = false;
  // Bytes the device never took go with the connection.
  if (!st.TxUnsent.Empty()) ++st.TxUnsent.Drops;
  ForgetTail(st.TxUnsent);
}

namespace {

// PortSpec split into port and speed and opened; a text without a colon is not tried.
void TryPortSpec(TerminalState& st) {
  if (const auto parts = SplitPortSpec(st.PortSpec)) OpenPort(st, parts->Port, LineSettingsText(parts->Speed));
}

// The connect prompt, offering PortSpec, until the port opens or the user cancels.
void PromptUntilOnline(TerminalState& st) {
  while (!st.Online && st.SysDialogs != nullptr) {
    std::string typed = st.PortSpec;
    if (!st.SysDialogs->InputQuery("CONNECT", "enter <port>:<baud>", typed)) break;
    st.PortSpec = typed;
    TryPortSpec(st);
  }
}

}  // namespace

void ConnectOrDisconnect(TerminalState& st) {
  if (st.Online) {
    ClosePort(st);
  } else {
    PromptUntilOnline(st);
  }
}

void ConnectWithText(TerminalState& st, const std::string& text) {
  if (st.Online) return;
  st.PortSpec = text;
  TryPortSpec(st);
  PromptUntilOnline(st);
}

void PortReplyWriter::WriteReply(const std::string& bytes) { WritePort(st_, bytes); }

}  // namespace quorvel
