// SPDX-License-Identifier: MIT
// The modem lines of the open port, and the speed and framing changed while it stays open.
#include "serial/control_lines.h"

#include <cctype>

#include "platform/dialogs.h"
#include "platform/serial_api.h"
#include "serial/port_spec.h"
#include "serial/serial_port.h"
#include "serial/tx_unsent.h"

namespace quorvel {

namespace {

// Drives the open port's output lines, samples its input lines and changes speed or framing in
// place. A request updates st.Lines and, where time must pass, leaves an end tick or a flag there.
// PumpTick then finishes it by calling AdvanceLineChange and AdvanceModemLines, so nothing here
// sleeps. Recorded output levels change only after the port accepts the call, and ModemLinesOpened
// must first load them from the opening's settings.
const std::string ChangeFailed = "Serial I/O error: SetCommState failed";

uint32_t FunctionFor(OutputLine line, bool on) {
  if (line == OutputLine::Dtr) return on ? CommSetDtr : CommClearDtr;
  return on ? CommSetRts : CommClearRts;
}

bool& LevelOf(ModemLines& lines, OutputLine line) { return line == OutputLine::Dtr ? lines.Dtr : lines.Rts; }

// A port's fault or exception leaves the line as it was.
bool Escape(TerminalState& st, uint32_t function) {
  if (!st.Online || st.Serial == nullptr) return false;
  try {
    return st.Serial->EscapeCommFunction(st.PortHandle, function);
  } catch (...) {
    return false;
  }
}

// PulseEnd holds the function code that will raise the pulsed line, so it names the line as well;
// 0 means no pulse.
bool PulseOn(const ModemLines& lines, OutputLine line) { return lines.PulseEnd == FunctionFor(line, true); }

void Say(TerminalState& st, const std::string& text) {
  if (st.SysDialogs != nullptr) st.SysDialogs->ShowMessage(text);
}

// The name a connect text gives its port, as the port would open it; a network name is its own,
// without regard to case.
std::string SamePortKey(TerminalState& st, const std::string& name) {
  if (!IsNetworkPortName(name)) return DevicePath(*st.Serial, name);
  std::string key = name;
  // The cast matters: tolower is undefined for negative char values.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

}  // namespace

bool SetOutputLine(TerminalState& st, OutputLine line, bool on) {
  if (!Escape(st, FunctionFor(line, on))) return false;
  LevelOf(st.Lines, line) = on;
  // An explicit level wins over the pulse: set low during a pulse, the line stays low.
  if (PulseOn(st.Lines, line)) st.Lines.PulseEnd = 0;
  return true;
}

// Flips the recorded level. During a pulse that level is low, so a toggle raises the line and ends
// the pulse.
bool ToggleOutputLine(TerminalState& st, OutputLine line) { return SetOutputLine(st, line, !LevelOf(st.Lines, line)); }

bool PulseOutputLine(TerminalState& st, OutputLine line) {
  // A pulse of the other line under way ends first, raised again.
  if (st.Lines.PulseEnd != 0 && !PulseOn(st.Lines, line)) {
    const OutputLine other = line == OutputLine::Dtr ? OutputLine::Rts : OutputLine::Dtr;
    SetOutputLine(st, other, true);
  }
  if (!Escape(st, FunctionFor(line, false))) return false;
  LevelOf(st.Lines, line) = false;
  st.Lines.PulseEnd = FunctionFor(line, true);
  st.Lines.PulseEndTick = GetTickCount(st) + PulseMs;
  return true;
}

// PumpHasWork asks this, which keeps the ticks running until the line is raised.
bool PulseRunning(const TerminalState& st) { return st.Online && st.Lines.PulseEnd != 0; }

bool AdvanceModemLines(TerminalState& st) {
  ModemLines& lines = st.Lines;
  if (!st.Online || st.Serial == nullptr) {
    lines.PulseEnd = 0;
    // Going offline is reported as a change once; later ticks find Looked already false.
    const bool changed = lines.Looked;
    lines.Looked = lines.Known = false;
    lines.Status = 0;
    return changed;
  }
  // The signed difference survives the tick counter's wrap: end 0x10 and now 0xFFFFFFF0 give -32,
  // so the pulse goes on.
  if (lines.PulseEnd != 0 && static_cast<int32_t>(GetTickCount(st) - lines.PulseEndTick) >= 0) {
    const OutputLine line = lines.PulseEnd == CommSetDtr ? OutputLine::Dtr : OutputLine::Rts;
    // Cleared before the raise, so a refused raise is not retried and the recorded level stays
    // low.
    lines.PulseEnd = 0;
    if (Escape(st, FunctionFor(line, true))) LevelOf(lines, line) = true;
  }
  // Tested only after the pulse, which must end even when nobody watches the input lines.
  if (!lines.Watched) return false;
  if (lines.Looked && ElapsedSince(st, lines.LookTick) < ModemLookMs) return false;
  uint32_t status = 0;
  bool known = false;
  try {
    known = st.Serial->GetCommModemStatus(st.PortHandle, status);
  } catch (...) {}
  if (!known) status = 0;
  // The first look counts as a change even when its status is 0.
  const bool changed = !lines.Looked || known != lines.Known || status != lines.Status;
  lines.Looked = true;
  lines.Known = known;
  lines.Status = status;
  lines.LookTick = GetTickCount(st);
  return changed;
}

void ModemLinesOpened(TerminalState& st) {
  const LineSettings& s = st.Opening.Settings;
  // Watched outlives the reset; everything else belonged to the previous connection.
  const bool watched = st.Lines.Watched;
  st.Lines = ModemLines{};
  st.Lines.Watched = watched;
  st.Lines.Dtr = s.Dtr || s.DtrFlow;
  st.Lines.Rts = s.Rts || s.RtsToggle || s.RtsFlow;
  st.Lines.Current = s;
}

std::string StartLineChange(TerminalState& st, const std::string& text) {
  if (!st.Online || st.Serial == nullptr) return "no port is open";
  if (LineChangeRunning(st)) return "a change of the line settings is under way";
  std::string speedText = text;
  std::string portSpec = st.PortSpec;
  const std::optional<PortSpecParts> open = SplitPortSpec(st.PortSpec);
  if (const std::optional<PortSpecParts> typed = SplitPortSpec(text); typed && !typed->PortName.empty()) {
    // Resolved keys are compared, so different spellings of one device path match.
    if (!open || SamePortKey(st, typed->PortName) != SamePortKey(st, open->PortName))
      return typed->PortName + " is not the open port: disconnect first to open another";
    speedText = typed->SpeedText;
  }
  while (!speedText.empty() && speedText.front() == ' ') speedText.erase(0, 1);
  if (speedText.empty()) return "no speed given";
  // Starts from the current settings, so whatever the text does not set is kept. LineSettingsText
  // adds defaults, though: "115200" alone also returns the framing to n, 8, 1.
  LineSettings asked = st.Lines.Current;
  try {
    if (!st.Serial->BuildCommDCB(LineSettingsText(speedText), asked))
      return "the speed or framing \"" + speedText + "\" is not one a port can be set to";
  } catch (...) {
    return "the speed or framing \"" + speedText + "\" is not one a port can be set to";
  }
  // The lines stay as the user left them.
  asked.Dtr = st.Lines.Dtr;
  asked.Rts = st.Lines.Rts;
  st.Lines.Asked = asked;
  // Keeps the open port's own spelling: "ttyUSB0:9600" with "19200" typed gives "ttyUSB0:19200".
  st.Lines.AskedSpec = (open ? open->PortName : portSpec) + ":" + speedText;
  st.Lines.Changing = true;
  st.Lines.ChangeSent = false;
  st.Lines.ChangeTick = GetTickCount(st);
  // With nothing queued the settings go out at once; a failure here is shown as a message, and the
  // result is still empty.
  AdvanceLineChange(st);
  return std::string();
}

void AdvanceLineChange(TerminalState& st) {
  ModemLines& lines = st.Lines;
  if (!lines.Changing) return;
  if (!st.Online || st.Serial == nullptr) {
    lines.Changing = false;
    return;
  }
  // Once the settings have started to go, bytes queued later no longer hold them back.
  if (!lines.ChangeSent && ElapsedSince(st, lines.ChangeTick) < ChangePatienceMs) {
    uint32_t queued = 0;
    try {
      queued = st.Serial->OutputQueued(st.PortHandle);
    } catch (...) {}
    if (TxWaiting(st) || queued > 0) return;
  }
  lines.ChangeSent = true;
  StepState state = StepState::Failed;
  try {
    state = st.Serial->SetCommStateStep(st.PortHandle, lines.Asked);
  } catch (...) {
    lines.Changing = false;
    Say(st, "Serial I/O error: SetCommState exception");
    return;
  }
  // Changing stays set, so the next tick calls the step again.
  if (state == StepState::Waiting) return;
  // Cleared before any message is shown, so a nested tick finds no change under way.
  lines.Changing = false;
  if (state == StepState::Done) {
    lines.Current = lines.Asked;
    // A reconnect opens the port as it is now set.
    st.PortSpec = lines.AskedSpec;
    return;
  }
  Say(st, ChangeFailed + PortFailureDetail(st));
}

bool LineChangeRunning(const TerminalState& st) { return st.Online && st.Lines.Changing; }

}  // namespace quorvel
