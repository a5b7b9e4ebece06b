// SPDX-License-Identifier: MIT
// The escape stage: collects ESC sequences and carries out the VT100/ECMA-48 subset.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/terminal_state.h"

namespace quorvel {

// The longest sequence collected, ESC included; the byte that would reach it fails the sequence.
inline constexpr size_t EscBufferLimit = 64 * 1024;

// One byte in; out: nothing (collecting, or passed), the byte itself (idle), or the whole failed
// sequence, ESC first.
std::string EscFilter(TerminalState& st, uint8_t ch);

// Parameter texts hold digits and ";". CountParams: 0 for empty, fields otherwise, -1 for a
// foreign byte. NthParam: field n (1-based), 0 when empty or absent, -1 when it does not fit an
// int32. ParseCount: one count up to 2147483647 (empty = 0); false otherwise, value untouched.
int32_t CountParams(std::string_view text);
int32_t NthParam(std::string_view text, int32_t n);
bool ParseCount(std::string_view text, int32_t& value);

// Report the collected sequence and return the stage to idle; a failure hands its bytes back.
void EscPass(TerminalState& st);
std::string EscFail(TerminalState& st);

}  // namespace quorvel
