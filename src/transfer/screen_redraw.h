// SPDX-License-Identifier: MIT
// The bytes that put a terminal, fresh from its start, into the state another one is in, made of
// the sequences the terminal obeys: how a recording begun in the middle of a session starts, and
// what a recording keeps of a character shown locally.
#pragma once

#include <cstdint>
#include <string>

#include "engine/terminal_state.h"

namespace quorvel {

// Empty when st is as the window starts. Otherwise: the text cells with their colours and
// style, the saved and the current cursor (the pending wrap included), the scroll region, the
// attributes, then, only when the overlay holds anything or its pen moved from the start, the
// overlay's pixels and pen as graphics commands; last the half-received sequences and the bytes
// read but not yet shown, so that what follows in the recording lands as it did on the screen.
std::string ScreenRedraw(const TerminalState& st);

// What a recording keeps of ch shown on st's screen past the escape and graphics stages (local
// echo): the bytes that do the same to the screen through them. Empty for a byte that shows
// nothing, and for one typed while a sequence is half received, which no byte can carry without
// breaking that sequence.
std::string LocalEchoBytes(const TerminalState& st, uint8_t ch);

// What a recording keeps of the overlay cleared from the keyboard: the command that clears it,
// leaving the swallow of the next new line as it was. Empty while a sequence is half received.
std::string LocalOverlayClearBytes(const TerminalState& st);

}  // namespace quorvel
