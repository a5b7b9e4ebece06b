// SPDX-License-Identifier: MIT
// The mode text after a PortSpec's colon, in the Windows mode-command syntax.
#pragma once

#include <string>

#include "platform/serial_api.h"

namespace quorvel {

// Applies a mode text in the Windows "baud=9600 parity=n data=8 stop=1" syntax over settings.
// Keys and values are case-insensitive, in any order, separated by blanks; flow control is
// switched off unless the text asks for it. False (settings untouched) when any part is unusable.
bool ParseModeText(const std::string& text, LineSettings& settings);

}  // namespace quorvel
