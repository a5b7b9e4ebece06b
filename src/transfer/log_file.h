// SPDX-License-Identifier: MIT
// The log of the character stream: started and stopped from the control panel.
#pragma once

#include <string>

#include "engine/terminal_state.h"

namespace quorvel {

// Stops the log, or asks for a file and starts it.
void ToggleLog(TerminalState& st);
void CloseLog(TerminalState& st);
// Starts the log in the file at once, emptied or (append) after what it holds, in place of one
// that runs; false when the file cannot be opened.
bool StartLog(TerminalState& st, const std::string& path, bool append);

}  // namespace quorvel
