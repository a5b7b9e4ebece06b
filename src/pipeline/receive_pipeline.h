// SPDX-License-Identifier: MIT
// The receive pipeline: every byte from the port through the escape stage, the graphics stage
// and character output, depth first.
#pragma once

#include <cstdint>

#include "engine/terminal_state.h"

namespace quorvel {

void FeedByte(TerminalState& st, uint8_t b);

}  // namespace quorvel
