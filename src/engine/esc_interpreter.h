// The escape stage: collects ESC sequences and carries out the VT100/ECMA-48 subset.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/terminal_state.h"

namespace quorvel {

std::string EscFilter(TerminalState& st, uint8_t ch);

int32_t CountParams(std::string_view text);
int32_t NthParam(std::string_view text, int32_t n);
bool ParseCount(std::string_view text, int32_t& value);

void EscPass(TerminalState& st);
std::string EscFail(TerminalState& st);

}  // namespace quorvel
