// The overlay's primitives, drawing on st.GfxCanvas.
#pragma once

#include <cstdint>

#include "engine/terminal_state.h"

namespace quorvel {

int32_t GfxWidth(TerminalState& st);
int32_t GfxHeight(TerminalState& st);
void GfxClear(TerminalState& st, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void GfxInk(TerminalState& st, uint8_t r, uint8_t g, uint8_t b, int32_t width);
void GfxLine(TerminalState& st, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void GfxPlot(TerminalState& st, int32_t x, int32_t y);
void GfxArc(TerminalState& st, int32_t x1, int32_t y1, int32_t x2, int32_t y2, float a1, float a2);
void GfxFill(TerminalState& st, int32_t x, int32_t y);
void GfxMoveTo(TerminalState& st, int32_t x, int32_t y);
void GfxDrawTo(TerminalState& st, int32_t x, int32_t y);
void GfxScroll(TerminalState& st, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx, int32_t dy);

}  // namespace quorvel
