// SPDX-License-Identifier: MIT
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

// The settings text the connect command passes to OpenPort for what follows the colon. A speed
// alone gives "baud=" + speed + " parity=n data=8 stop=1". The mode command's forms also work,
// each over those defaults, so that what was typed wins: the short form "9600,e,7,1" (with ",x"
// or ",p" for XON/XOFF or hardware flow control), words after a speed ("115200 dtr=off rts=off"),
// and words alone ("baud=115200 parity=e data=7"). A short form that makes no sense is passed on
// as a speed, so that the port refuses it.
std::string LineSettingsText(const std::string& speedText);

}  // namespace quorvel
