// SPDX-License-Identifier: MIT
// Fuzzes the connect text: PortSpec's split and its fault check, the settings text made of what
// follows the colon, the mode text that sets the line, and the connect command that joins them,
// against the recording serial double.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/terminal_state.h"
#include "fuzz_support.h"
#include "io/serial/mode_text.h"
#include "platform/serial_api.h"
#include "serial/port_spec.h"
#include "serial/serial_port.h"
#include "support/fakes.h"

namespace {

using quorvel::LineSettings;
using quorvel::fuzz::Check;

// Field-by-field equality, on which the checks for "unchanged" and "the same line" rest: a setting
// not compared here could differ without any of them noticing.
bool Same(const LineSettings& a, const LineSettings& b) {
  return a.BaudRate == b.BaudRate && a.Parity == b.Parity && a.DataBits == b.DataBits && a.StopBits == b.StopBits &&
         a.XonXoff == b.XonXoff && a.OutxCtsFlow == b.OutxCtsFlow && a.OutxDsrFlow == b.OutxDsrFlow &&
         a.DsrSensitivity == b.DsrSensitivity && a.Dtr == b.Dtr && a.Rts == b.Rts && a.RtsFlow == b.RtsFlow &&
         a.RtsToggle == b.RtsToggle && a.DtrFlow == b.DtrFlow && a.InfiniteTimeout == b.InfiniteTimeout;
}

// Stop bits count in tenths, so 15 stands for one and a half. Parity must be one of five
// lower-case letters, which means an upper-case value left in the settings fails.
bool Usable(const LineSettings& s) {
  const bool parity = s.Parity == 'n' || s.Parity == 'e' || s.Parity == 'o' || s.Parity == 'm' || s.Parity == 's';
  const bool stop = s.StopBits == 10 || s.StopBits == 15 || s.StopBits == 20;
  return s.BaudRate > 0 && parity && s.DataBits >= 5 && s.DataBits <= 8 && stop;
}

// Settings a port may hold before the text is applied, picked by the input's first byte.
LineSettings Start(uint8_t pick) {
  // The fields share bits of pick, so they don't vary independently. For 43 the result is 110
  // bit/s, parity 'm' (43 % 5 = 3), 6 data bits (43 >> 1 & 3 = 1), 20 for the stop bits, no
  // XonXoff or CTS flow, Dtr on and RtsFlow off.
  LineSettings s;
  s.BaudRate = pick & 1 ? 110 : 1200;
  s.Parity = "neoms"[pick % 5];
  s.DataBits = static_cast<uint8_t>(5 + (pick >> 1 & 3));
  s.StopBits = pick & 8 ? 20 : 10;
  s.XonXoff = s.OutxCtsFlow = (pick & 16) != 0;
  s.Dtr = (pick & 32) != 0;
  s.RtsFlow = (pick & 64) != 0;
  return s;
}

std::string Upper(std::string s) {
  // Only the ASCII letters change; bytes above 0x7F, which may be negative as char, pass through
  // untouched.
  for (char& c : s) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return s;
}

// A mode text leaves the settings alone or makes them usable; case and repetition change nothing.
std::optional<LineSettings> CheckModeText(const std::string& text, const LineSettings& start) {
  LineSettings once = start;
  const bool ok = quorvel::ParseModeText(text, once);
  // A refused text must leave all compared fields as they were in start, so a parser that writes
  // some fields before it finds the error is caught here.
  Check(ok ? Usable(once) : Same(once, start), "a mode text is taken whole, usable, or not at all");
  LineSettings upper = start;
  Check(quorvel::ParseModeText(Upper(text), upper) == ok && Same(upper, once), "keys and values in any case");
  if (ok) {
    // Starts from the first result, not from start, so a value that depends on the one before it
    // would show up as a difference.
    LineSettings twice = once;
    Check(quorvel::ParseModeText(text, twice) && Same(twice, once), "a text applied twice gives the same line");
  }
  return ok ? std::optional<LineSettings>(once) : std::nullopt;
}

// Digits alone, as a speed a port may be set to: 1 .. 2^32 - 1.
std::optional<uint32_t> PlainSpeed(const std::string& text) {
  // UINT32_MAX has ten digits, so a longer text is turned away before the sum, and ten digits
  // can't overflow 64 bits. Leading zeros count towards the length: "00000000110" gives no speed,
  // and the caller then skips its plain-speed checks.
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v == 0 || v > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(v);
}

void CheckSplit(const std::string& text, const std::optional<quorvel::PortSpecParts>& parts) {
  const bool network = quorvel::IsNetworkPortName(text);
  if (parts) Check(parts->PortName + ":" + parts->SpeedText == text, "the parts and their colon are the text");
  if (!network) {
    // Only a local text is held to this, because a network name has colons of its own.
    Check(parts.has_value() == (text.find(':') != std::string::npos), "a local text splits when it has a colon");
    if (parts) Check(parts->PortName.find(':') == std::string::npos, "a local name ends at the first colon");
  } else if (parts) {
    Check(quorvel::IsNetworkPortName(parts->PortName), "a network name keeps its scheme");
  }
  const std::string fault = quorvel::PortSpecFault(text);
  // Parts alone are not enough: ":9600" splits but has an empty name, so a fault text is expected
  // for it.
  const bool whole = parts && !parts->PortName.empty() && !parts->SpeedText.empty();
  Check(fault.empty() == whole, "a fault exactly when a part is missing");
}

// The connect command with this text, as the command line or a reconnect gives it.
void CheckConnect(const std::string& text, const std::optional<quorvel::PortSpecParts>& parts) {
  quorvel::TerminalState st;
  quorvel::test::FakeSerial serial;
  quorvel::test::FakeDialogs dialogs;
  serial.ParseModeTexts = true;
  st.Serial = &serial;
  st.SysDialogs = &dialogs;
  quorvel::ConnectPortSpec(st, text, quorvel::AfterFailedConnect::Stop);
  // The results are read straight after the call, so an opening still in progress would make every
  // check below premature.
  Check(!quorvel::OpeningUnderWay(st), "the double's steps never wait");
  std::string opened;
  int opens = 0;
  for (const std::string& call : serial.Calls)
    if (call.rfind("CreateFile:", 0) == 0) {
      // "CreateFile:" is 11 characters long; what follows is the device name as opened.
      opened = call.substr(11);
      ++opens;
    }
  Check(opens <= 1, "one attempt");
  // Past this return parts holds a value, which the rest of the function dereferences.
  if (!parts) {
    Check(opens == 0 && !st.Online, "a text that does not split is not tried");
    return;
  }
  if (st.Online) {
    Check(dialogs.Messages.empty(), "online without a message");
  } else {
    Check(dialogs.Messages.size() == 1 && dialogs.Messages[0].rfind("Serial I/O error: ", 0) == 0,
          "a failed attempt says so once");
  }
  const std::string& name = parts->PortName;
  if (quorvel::IsNetworkPortName(name)) {
    Check(opens == 1 && opened == name, "a network name is opened whole");
  } else if (opens == 1) {
    // The limit cuts the typed name before any "/dev/" is put in front, so the prefix doesn't
    // count towards it.
    const std::string cut = name.substr(0, quorvel::PortNameLimit);
    Check(opened == cut || opened == "/dev/" + cut, "the device is the name typed, under /dev/ unless a path");
    Check(cut[0] == '/' || cut.find('/') == std::string::npos, "a relative name stays directly under /dev/");
  }
  // A local name may be turned down without an open; the message check above has covered that
  // case, and no settings remain to compare.
  if (opens == 0) return;
  const std::string settings = quorvel::LineSettingsText(parts->SpeedText);
  Check(serial.LastBuildText == settings, "the settings text is the one made of the speed text");
  // Parsed again here from default settings, as a second opinion on what the port should have been
  // given.
  const std::optional<LineSettings> parsed = CheckModeText(settings, LineSettings{});
  Check(st.Online == parsed.has_value(), "online exactly when the settings text can be used");
  if (parsed) Check(Same(serial.Applied, *parsed), "the port gets the settings the text gives");
  if (const std::optional<uint32_t> speed = PlainSpeed(parts->SpeedText)) {
    const LineSettings& a = serial.Applied;
    Check(st.Online && a.BaudRate == *speed, "a plain speed opens at that speed");
    Check(a.Parity == 'n' && a.DataBits == 8 && a.StopBits == 10, "a plain speed is 8N1, 110 bit/s too");
    Check(!a.XonXoff && !a.OutxCtsFlow && !a.RtsFlow && !a.DtrFlow, "a plain speed has no flow control");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte is read below, so an empty input has to stop here.
  if (size == 0) return 0;
  const LineSettings start = Start(data[0]);
  // Built with a length, so zero bytes inside the input stay part of the text.
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::optional<quorvel::PortSpecParts> parts = quorvel::SplitPortSpec(text);
  CheckSplit(text, parts);
  // The text as a mode text and as what follows a colon, over a port's own settings.
  CheckModeText(text, start);
  // The whole text is also tried as a speed text, so inputs without a colon reach LineSettingsText
  // too.
  CheckModeText(quorvel::LineSettingsText(text), start);
  if (parts) CheckModeText(quorvel::LineSettingsText(parts->SpeedText), start);
  CheckConnect(text, parts);
  return 0;
}
