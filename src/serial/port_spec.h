// The connect prompt's text, PortSpec ("<port>:<baud>"), taken apart: the port name and the
// speed text, and why a text would not be tried.
#pragma once

#include <optional>
#include <string>

namespace quorvel {

struct PortSpecParts {
  std::string PortName;
  std::string SpeedText;
};

// A network port ("rfc2217://HOST:PORT:<baud>", "tcp://[v6]:PORT:<baud>") ends at the colon
// after its port number; any other text is split at its first colon. Nothing when there is no
// colon to split at: then nothing is tried.
std::optional<PortSpecParts> SplitPortSpec(const std::string& text);

// Why a PortSpec would not be tried as it stands (no colon, no port name before it, no speed
// after it), or empty. Whether the speed is one a port can be set to is the port's to say.
std::string PortSpecFault(const std::string& text);

}  // namespace quorvel
