// SPDX-License-Identifier: MIT
// The line options at the receive edge, applied to bytes read before they reach the pipeline.
#pragma once

#include <string>

#include "engine/terminal_state.h"

namespace quorvel {

// New-line mode: a LF that does not follow a CR gets a CR before it, so that it also returns to
// column 1. A CR LF stays as it is (a graphics command's CR LF included), across reads too.
void ApplyNewlineMode(TerminalState& st, std::string& text);

}  // namespace quorvel
