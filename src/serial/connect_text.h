// The connect text "<port>:<baud>" taken apart: the port name and the speed text.
#pragma once

#include <optional>
#include <string>

namespace quorvel {

struct PortSpecParts {
  std::string Port;
  std::string Speed;
};

// A network port ("rfc2217://HOST:PORT:<baud>", "tcp://[v6]:PORT:<baud>") ends at the colon
// after its port number; any other text is split at its first colon. Nothing when there is no
// colon to split at: then nothing is tried.
std::optional<PortSpecParts> SplitPortSpec(const std::string& text);

}  // namespace quorvel
