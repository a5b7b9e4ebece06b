// SPDX-License-Identifier: MIT
// The 80 x 24 text screen: drawing a cell, moving the cursor, blanking and scrolling boxes.
#pragma once

#include <cstdint>

#include "engine/terminal_state.h"

namespace quorvel {

void DrawCell(TerminalState& st, int32_t col, int32_t row, uint8_t ch);
void MoveCursor(TerminalState& st, int32_t col, int32_t row);
void ClearBox(TerminalState& st, int32_t left, int32_t top, int32_t right, int32_t bottom);
void ScrollBox(TerminalState& st, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t dir);

}  // namespace quorvel
