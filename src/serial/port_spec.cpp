// SPDX-License-Identifier: MIT
// Splitting PortSpec; network names are recognised before the split at the first colon.
#include "serial/port_spec.h"

#include <vector>

#include "platform/serial_api.h"

namespace quorvel {

namespace {

// Where the network name ends: the colon after the port number, past an IPv6 literal's brackets.
size_t NetworkNameEnd(const std::string& text) {
  // Relies on "://" being in the text; SplitPortSpec comes here only for names that
  // IsNetworkPortName accepts.
  const size_t scheme = text.find("://");
  size_t from = scheme + 3;
  if (from < text.size() && text[from] == '[') {
    // Colons inside the brackets belong to the address, so the search resumes at the closing one;
    // without it there is no split.
    const size_t close = text.find(']', from);
    if (close == std::string::npos) return std::string::npos;
    from = close;
  }
  const size_t hostEnd = text.find(':', from);
  return hostEnd == std::string::npos ? std::string::npos : text.find(':', hostEnd + 1);
}

const std::string LineDefaults = "parity=n data=8 stop=1";

// "9600,e,7,1,x" as mode words; nothing when a field makes no sense. Empty fields keep the defaults.
std::optional<std::string> ShortForm(const std::string& text) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (size_t comma; (comma = text.find(',', from)) != std::string::npos; from = comma + 1)
    fields.push_back(text.substr(from, comma - from));
  // The piece after the last comma is added even when empty, so fields[0] always exists.
  fields.push_back(text.substr(from));
  if (fields.size() > 5 || fields[0].empty()) return std::nullopt;
  static const char* const Keys[] = {"baud=", " parity=", " data=", " stop="};
  // The defaults come before the typed fields: "9600,e" gives "baud=9600 parity=n data=8 stop=1
  // parity=e".
  std::string words = "baud=" + fields[0] + " " + LineDefaults;
  // Starts at 1 because the speed is already placed, and stops before the fifth field, which has
  // no key of its own.
  for (size_t i = 1; i < fields.size() && i < 4; ++i)
    if (!fields[i].empty()) words += Keys[i] + fields[i];
  if (fields.size() == 5) {
    if (fields[4] == "x" || fields[4] == "X") words += " xon=on";
    else if (fields[4] == "p" || fields[4] == "P") words += " octs=on rts=hs";
    else if (!fields[4].empty()) return std::nullopt;
  }
  return words;
}

}  // namespace

std::string LineSettingsText(const std::string& speedText) {
  const size_t blank = speedText.find_first_of(" \t");
  const std::string first = speedText.substr(0, blank);
  // Keeps its leading blank, so it can be appended without a separator.
  const std::string rest = blank == std::string::npos ? std::string() : speedText.substr(blank);
  if (first.find('=') != std::string::npos) return LineDefaults + " " + speedText;
  // When ShortForm refuses the text, control falls through and the whole of it, commas included,
  // becomes the baud value.
  if (first.find(',') != std::string::npos)
    if (const auto words = ShortForm(first)) return *words + rest;
  return "baud=" + first + " " + LineDefaults + rest;
}

std::optional<PortSpecParts> SplitPortSpec(const std::string& text) {
  const size_t colon = IsNetworkPortName(text) ? NetworkNameEnd(text) : text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  // A colon at the very end gives an empty speed, not a failed split; PortSpecFault reports that
  // case.
  return PortSpecParts{text.substr(0, colon), text.substr(colon + 1)};
}

std::string PortSpecFault(const std::string& text) {
  const std::optional<PortSpecParts> parts = SplitPortSpec(text);
  if (!parts && IsNetworkPortName(text))
    return "'" + text + "' gives no speed: add it after the port number, as in " + text + ":115200";
  if (!parts) return "'" + text + "' is not PORT:BAUD";
  // The port is checked first, so ":" alone is reported as lacking a port, not a speed.
  if (parts->PortName.empty()) return "'" + text + "' names no port before the colon";
  if (parts->SpeedText.empty()) return "'" + text + "' gives no speed after the colon";
  return std::string();
}

}  // namespace quorvel
