// SPDX-License-Identifier: MIT
// The mode text of a PortSpec ("9600,n,8,1", "baud=9600 parity=n ..."): parsed over LineSettings.
#include "io/serial/mode_text.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

namespace {

// Turns a mode text into line settings, all or nothing. ParseModeText splits the text at blanks
// and hands each word to ApplyWord, which lowers its case, looks the key up in ModeKeys and calls
// that key's function on the value. Those functions check the value and write to a working copy,
// which replaces the caller's settings only after the last word has passed. They may therefore
// leave the copy half changed when they refuse a value. A key given twice is applied twice, and
// the later value stands.
std::string Lower(std::string s) {
  for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return s;
}

std::optional<bool> OnOff(const std::string& v) {
  if (v == "on") return true;
  if (v == "off") return false;
  return std::nullopt;
}

bool ApplyBaud(const std::string& v, LineSettings& s) {
  // UINT32_MAX has ten digits, so longer values are refused before the loop, and ten digits cannot
  // overflow the 64-bit sum. 9999999999 gets through the loop and fails the range check after it.
  if (v.empty() || v.size() > 10) return false;
  uint64_t baud = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    baud = baud * 10 + static_cast<uint64_t>(c - '0');
  }
  if (baud == 0 || baud > UINT32_MAX) return false;
  s.BaudRate = static_cast<uint32_t>(baud);
  return true;
}

bool ApplyParity(const std::string& v, LineSettings& s) {
  // A string_view, not strchr: strchr would find a NUL value in the literal's terminator.
  if (v.size() != 1 || std::string_view("neoms").find(v[0]) == std::string_view::npos) return false;
  s.Parity = v[0];
  return true;
}

bool ApplyData(const std::string& v, LineSettings& s) {
  if (v.size() != 1 || v[0] < '5' || v[0] > '8') return false;
  s.DataBits = static_cast<uint8_t>(v[0] - '0');
  return true;
}

// StopBits counts tenths, so that 1.5 fits an integer as 15.
bool ApplyStop(const std::string& v, LineSettings& s) {
  if (v == "1") s.StopBits = 10;
  else if (v == "1.5") s.StopBits = 15;
  else if (v == "2") s.StopBits = 20;
  else return false;
  return true;
}

bool ApplyFlag(const std::string& v, bool& field) {
  const auto on = OnOff(v);
  if (!on) return false;
  field = *on;
  return true;
}

// "hs" hands the line to flow control and leaves Dtr as it was; "on" and "off" end flow control
// and set the level.
bool ApplyDtr(const std::string& v, LineSettings& s) {
  if (v == "hs") {
    s.DtrFlow = true;
    return true;
  }
  s.DtrFlow = false;
  return ApplyFlag(v, s.Dtr);
}

// Both modes are recomputed from the value, so at most one of them is set: "rts=tg" after "rts=hs"
// leaves only RtsToggle. Rts changes for "on" and "off" alone.
bool ApplyRts(const std::string& v, LineSettings& s) {
  s.RtsFlow = v == "hs";
  s.RtsToggle = v == "tg";
  if (s.RtsFlow || s.RtsToggle) return true;
  return ApplyFlag(v, s.Rts);
}

struct ModeKey {
  const char* Name;
  bool (*Apply)(const std::string& value, LineSettings& s);
};

// ApplyWord compares with lowered keys, so a name added here must be in lower case or it will not
// match.
const ModeKey ModeKeys[] = {
    {"baud", ApplyBaud},
    {"parity", ApplyParity},
    {"data", ApplyData},
    {"stop", ApplyStop},
    {"to", [](const std::string& v, LineSettings& s) { return ApplyFlag(v, s.InfiniteTimeout); }},
    {"xon", [](const std::string& v, LineSettings& s) { return ApplyFlag(v, s.XonXoff); }},
    {"odsr", [](const std::string& v, LineSettings& s) { return ApplyFlag(v, s.OutxDsrFlow); }},
    {"octs", [](const std::string& v, LineSettings& s) { return ApplyFlag(v, s.OutxCtsFlow); }},
    {"idsr", [](const std::string& v, LineSettings& s) { return ApplyFlag(v, s.DsrSensitivity); }},
    {"dtr", ApplyDtr},
    {"rts", ApplyRts},
};

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t') {
      ++i;
      continue;
    }
    const size_t end = text.find_first_of(" \t", i);
    words.push_back(text.substr(i, end == std::string::npos ? std::string::npos : end - i));
    i = end == std::string::npos ? text.size() : end;
  }
  return words;
}

bool ApplyWord(const std::string& word, LineSettings& s, bool& stopGiven) {
  const size_t eq = word.find('=');
  // A word needs a key before its '=': "9600" and "=9600" both fail. An empty value, as in
  // "stop=", goes on to the key's function, which refuses it.
  if (eq == std::string::npos || eq == 0) return false;
  const std::string key = Lower(word.substr(0, eq));
  const std::string value = Lower(word.substr(eq + 1));
  for (const ModeKey& k : ModeKeys) {
    if (key != k.Name) continue;
    if (key == "stop") stopGiven = true;
    return k.Apply(value, s);
  }
  return false;
}

}  // namespace

bool ParseModeText(const std::string& text, LineSettings& settings) {
  const std::vector<std::string> words = Words(text);
  if (words.empty()) return false;
  LineSettings s = settings;
  // Only flow control starts from off. Other settings that the text leaves out, such as Dtr, Rts
  // and DsrSensitivity, keep the caller's values.
  s.XonXoff = s.OutxCtsFlow = s.OutxDsrFlow = s.RtsFlow = s.DtrFlow = s.RtsToggle = false;
  // Tells a given stop value from one inherited from settings: "baud=110" ends with StopBits 20,
  // "baud=110 stop=1" with 10. A rate of 110 that was already in settings counts as well.
  bool stopGiven = false;
  for (const std::string& w : words)
    if (!ApplyWord(w, s, stopGiven)) return false;
  // The mode command's rule: 110 baud means 2 stop bits unless the text says otherwise (a
  // connect text always says: its framing is 8N1 at every speed).
  if (s.BaudRate == 110 && !stopGiven) s.StopBits = 20;
  settings = s;
  return true;
}

}  // namespace quorvel
