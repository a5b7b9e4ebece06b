// SPDX-License-Identifier: MIT
// Character output: the last stage of the receive pipeline, and the local echo of typed keys.
#pragma once

#include <cstdint>

#include "engine/terminal_state.h"

namespace quorvel {

void EmitChar(TerminalState& st, uint8_t ch);

}  // namespace quorvel
