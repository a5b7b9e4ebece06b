// The graphics stage: DLE ... CR framed commands, parsed and carried out on the overlay.
#pragma once

#include <cstdint>
#include <string>

#include "engine/terminal_state.h"

namespace quorvel {

// A command that never meets its CR is cut off here and fails like any other.
inline constexpr size_t GfxBufferLimit = 64 * 1024;

std::string GfxFilter(TerminalState& st, uint8_t b);
void GfxPass(TerminalState& st, const std::string& text);
std::string GfxFail(TerminalState& st, const std::string& text);

}  // namespace quorvel
