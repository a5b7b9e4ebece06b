// Splitting PortSpec; network names are recognised before the split at the first colon.
#include "serial/port_spec.h"

#include "platform/serial_api.h"

namespace quorvel {

namespace {

// Where the network name ends: the colon after the port number, past an IPv6 literal's brackets.
size_t NetworkNameEnd(const std::string& text) {
  const size_t scheme = text.find("://");
  size_t from = scheme + 3;
  if (from < text.size() && text[from] == '[') {
    const size_t close = text.find(']', from);
    if (close == std::string::npos) return std::string::npos;
    from = close;
  }
  const size_t hostEnd = text.find(':', from);
  return hostEnd == std::string::npos ? std::string::npos : text.find(':', hostEnd + 1);
}

}  // namespace

std::optional<PortSpecParts> SplitPortSpec(const std::string& text) {
  const size_t colon = IsNetworkPortName(text) ? NetworkNameEnd(text) : text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  return PortSpecParts{text.substr(0, colon), text.substr(colon + 1)};
}

std::string PortSpecFault(const std::string& text) {
  const std::optional<PortSpecParts> parts = SplitPortSpec(text);
  if (!parts && IsNetworkPortName(text))
    return "'" + text + "' gives no speed: add it after the port number, as in " + text + ":115200";
  if (!parts) return "'" + text + "' is not PORT:BAUD";
  if (parts->PortName.empty()) return "'" + text + "' names no port before the colon";
  if (parts->SpeedText.empty()) return "'" + text + "' gives no speed after the colon";
  return std::string();
}

}  // namespace quorvel
