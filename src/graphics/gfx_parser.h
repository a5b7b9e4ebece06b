// SPDX-License-Identifier: MIT
// The graphics stage: DLE ... CR framed commands, parsed and carried out on the overlay.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/terminal_state.h"

namespace quorvel {

// A command that never meets its CR is cut off here and fails like any other: the byte that
// would make GfxBuffer this long without being the CR fails the command (a CR there still ends it).
inline constexpr size_t GfxBufferLimit = 64 * 1024;

std::string GfxFilter(TerminalState& st, uint8_t b);
void GfxPass(TerminalState& st, const std::string& text);
std::string GfxFail(TerminalState& st, const std::string& text);

// A number token: [+|-] digits [. digits] [(e|E) [+|-] digits], with integer or fraction digits
// present. The decimal separator is always the full stop, whatever the locale, because the comma
// separates tokens. Truncated toward zero; false if not a number or outside 64-bit signed range;
// else value holds the low 32 bits.
bool ParseGfxNumber(std::string_view token, int32_t& value);

}  // namespace quorvel
