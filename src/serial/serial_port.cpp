// SPDX-License-Identifier: MIT
// The serial port: open, read, write and close through st.Serial, and the connect command.
#include "serial/serial_port.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include "platform/dialogs.h"
#include "platform/port_loss.h"
#include "platform/serial_api.h"
#include "serial/control_lines.h"
#include "serial/port_spec.h"
#include "serial/tx_unsent.h"

namespace quorvel {

namespace {

const std::string ErrorPrefix = "Serial I/O error: ";
constexpr uint32_t DriverQueue = 1024;
const CommTimeouts PortTimeouts{1, 0, 1, 0, 0};
constexpr const char* RefusedNameHint = "a port is a name in /dev/ (ttyUSB0) or a whole path (/dev/ttyUSB0)";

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
  // Only the port knows which of its codes mean it went away.
  bool gone = false;
  try {
    gone = st.PortLoss != nullptr && st.Serial->IsPortGone(code);
  } catch (...) {}
  if (gone && st.PortLoss->PortLost(code)) return;
  Show(st, ErrorPrefix + call + " failed\r(" + std::to_string(code) + ")  " + text);
}

// The second line of a failed step's message: the code and the system's text (which names the
// holder of a busy port), then a line of the port's hint when it has one. Empty when the
// platform gives no code.
std::string FailureDetail(TerminalState& st) {
  try {
    const uint32_t code = st.Serial->GetLastError();
    if (code == 0) return std::string();
    std::string detail = "\r(" + std::to_string(code) + ")  " + SystemText(*st.Serial, code);
    const std::string hint = st.Serial->FailureHint(code);
    if (!hint.empty()) detail += "\r" + hint;
    return detail;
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

void CloseQuietly(TerminalState& st) {
  if (st.PortHandle != InvalidPortHandle && st.Serial != nullptr) {
    try {
      st.Serial->CloseHandle(st.PortHandle);
    } catch (...) {}
  }
  st.PortHandle = InvalidPortHandle;
}

// The steps of an open, in order. A step answers Waiting only where the port's step does
// (a network port's connect and its settings' negotiation); the others answer at once.
using OpenStep = StepState (*)(TerminalState& st, SerialApi& api);

StepState Answer(bool ok) { return ok ? StepState::Done : StepState::Failed; }

StepState CreateFileStep(TerminalState& st, SerialApi& api) {
  return api.CreateFileStep(st.Opening.Path, st.PortHandle);
}
StepState SetupCommStep(TerminalState& st, SerialApi& api) {
  return Answer(api.SetupComm(st.PortHandle, DriverQueue, DriverQueue));
}
StepState GetCommStateStep(TerminalState& st, SerialApi& api) {
  return Answer(api.GetCommState(st.PortHandle, st.Opening.Settings));
}
StepState BuildCommDcbStep(TerminalState& st, SerialApi& api) {
  return Answer(api.BuildCommDCB(st.Opening.SettingsText, st.Opening.Settings));
}
StepState SetCommStateStep(TerminalState& st, SerialApi& api) {
  return api.SetCommStateStep(st.PortHandle, st.Opening.Settings);
}
StepState SetCommTimeoutsStep(TerminalState& st, SerialApi& api) {
  return Answer(api.SetCommTimeouts(st.PortHandle, PortTimeouts));
}

struct NamedStep {
  const char* Name;
  OpenStep Run;
};
const NamedStep OpenSteps[] = {
    {"CreateFile", CreateFileStep},     {"SetupComm", SetupCommStep},       {"GetCommState", GetCommStateStep},
    {"BuildCommDCB", BuildCommDcbStep}, {"SetCommState", SetCommStateStep}, {"SetCommTimeouts", SetCommTimeoutsStep},
};
constexpr int32_t StepCount = static_cast<int32_t>(std::size(OpenSteps));

// Runs the steps from the one under way until the port is open, a step fails, or a step waits.
// The opening ends before its message is shown, so a nested event finds nothing under way.
void RunOpenSteps(TerminalState& st) {
  PortOpening& opening = st.Opening;
  StepState state = StepState::Done;
  try {
    while (opening.Step < StepCount) {
      state = OpenSteps[opening.Step].Run(st, *st.Serial);
      if (state != StepState::Done) break;
      ++opening.Step;
    }
  } catch (...) {
    const std::string step = OpenSteps[opening.Step].Name;
    opening.Step = -1;
    CloseQuietly(st);
    Show(st, ErrorPrefix + step + " exception");
    return;
  }
  if (state == StepState::Waiting) return;
  const int32_t failed = opening.Step;
  opening.Step = -1;
  if (state == StepState::Done) {
    st.Online = true;
    ModemLinesOpened(st);
    return;
  }
  // The code first: closing may change it.
  const std::string detail = FailureDetail(st);
  CloseQuietly(st);
  Show(st, ErrorPrefix + OpenSteps[failed].Name + " failed" + detail);
}

}  // namespace

std::string PortFailureDetail(TerminalState& st) { return FailureDetail(st); }

std::string DevicePath(SerialApi& api, const std::string& portName) {
  return api.DevicePath(portName.substr(0, PortNameLimit));
}

void OpenPort(TerminalState& st, const std::string& portName, const std::string& settings) {
  st.TxQueue.clear();
  DropUnsent(st);
  // A new open replaces one still under way.
  if (OpeningUnderWay(st)) CloseQuietly(st);
  PortOpening& opening = st.Opening;
  opening.Step = -1;
  try {
    // A network name is not cut: a shortened host or port number would reach another peer.
    opening.Path = IsNetworkPortName(portName) ? portName : DevicePath(*st.Serial, portName);
  } catch (...) {
    Show(st, ErrorPrefix + " exception");
    return;
  }
  // A refused name fails as an unopenable device would, without reaching the system.
  if (opening.Path.empty() || st.Serial == nullptr) {
    Show(st, ErrorPrefix + "CreateFile failed" +
                 (st.Serial != nullptr ? "\r" + std::string(RefusedNameHint) : std::string()));
    return;
  }
  opening.SettingsText = settings;
  opening.Settings = LineSettings{};
  opening.Step = 0;
  st.PortHandle = InvalidPortHandle;
  RunOpenSteps(st);
}

bool OpeningUnderWay(const TerminalState& st) { return st.Opening.Step >= 0; }

int OpeningDescriptor(const TerminalState& st, bool& forWrite) {
  forWrite = false;
  if (!OpeningUnderWay(st) || st.Serial == nullptr) return -1;
  try {
    return st.Serial->StepDescriptor(st.PortHandle, forWrite);
  } catch (...) {
    return -1;
  }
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
                   [&](std::optional<uint32_t>& ownCode) { return SendBehindUnsent(st, text, ownCode); });
}

bool SendUnsent(TerminalState& st) {
  return GuardedIo(st, st.WriteBusy, "WriteFile",
                   [&](std::optional<uint32_t>& ownCode) { return SendUnsentNow(st, ownCode); });
}

void ClosePort(TerminalState& st) {
  // An opening under way ends with the port: nothing of it goes on, no message.
  st.Opening.Step = -1;
  st.Opening.PromptAfterFailure = false;
  CloseQuietly(st);
  st.Online = false;
  // Bytes the device never took go with the connection.
  DropUnsent(st);
}

namespace {

// PortSpec split into port and speed and opened. A text without a colon is not tried; one
// that names a network port but no speed says what is missing.
void TryPortSpec(TerminalState& st) {
  if (const auto parts = SplitPortSpec(st.PortSpec)) {
    OpenPort(st, parts->PortName, LineSettingsText(parts->SpeedText));
  } else if (IsNetworkPortName(st.PortSpec)) {
    Show(st, PortSpecFault(st.PortSpec));
  }
}

// The connect prompt, offering PortSpec, until the port opens, the user cancels, or an
// opening goes on in steps (whose failure brings the prompt back).
void PromptUntilOnline(TerminalState& st) {
  st.Opening.PromptAfterFailure = false;
  while (!st.Online && st.SysDialogs != nullptr) {
    std::string typed = st.PortSpec;
    if (!st.SysDialogs->InputQuery("CONNECT", "enter <port>:<baud>", typed)) break;
    st.PortSpec = typed;
    st.Opening.PromptAfterFailure = true;
    TryPortSpec(st);
    if (OpeningUnderWay(st)) return;
    st.Opening.PromptAfterFailure = false;
  }
}

}  // namespace

void ConnectOrDisconnect(TerminalState& st) {
  if (st.Online || OpeningUnderWay(st)) {
    ClosePort(st);
  } else {
    PromptUntilOnline(st);
  }
}

void ConnectPortSpec(TerminalState& st, const std::string& portSpec, AfterFailedConnect after) {
  if (st.Online || OpeningUnderWay(st)) return;
  st.PortSpec = portSpec;
  const bool prompt = after == AfterFailedConnect::Prompt;
  st.Opening.PromptAfterFailure = prompt;
  TryPortSpec(st);
  if (OpeningUnderWay(st)) return;
  st.Opening.PromptAfterFailure = false;
  if (prompt) PromptUntilOnline(st);
}

void AdvanceConnect(TerminalState& st) {
  if (!OpeningUnderWay(st)) return;
  RunOpenSteps(st);
  if (OpeningUnderWay(st)) return;
  const bool prompt = std::exchange(st.Opening.PromptAfterFailure, false);
  if (prompt && !st.Online) PromptUntilOnline(st);
}

void PortReplyWriter::WriteReply(const std::string& bytes) { WritePort(st_, bytes); }

}  // namespace quorvel
