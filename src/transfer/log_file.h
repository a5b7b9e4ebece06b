// The log of the character stream: started and stopped from the control panel.
#pragma once

#include <string>

#include "engine/terminal_state.h"

namespace quorvel {

// Starts or stops the log; returns the caption for the button.
std::string SpeedButton2Click(TerminalState& st);

// The second button's caption for the log's state.
std::string LogCaption(const TerminalState& st);
void CloseLog(TerminalState& st);

}  // namespace quorvel
