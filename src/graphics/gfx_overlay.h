// SPDX-License-Identifier: MIT
// The overlay's primitives, drawing on st.GfxCanvas.
//
// Coordinates are signed 32-bit pixels of the overlay bitmap: (0,0) is its top-left pixel, x
// grows to the right, y downwards. Any value may be given; what falls outside the bitmap is
// clipped. A box is given by two opposite corners, in either order. The pen (colour, width,
// position) is kept from one call to the next and the brush is black between calls; without a
// canvas every call does nothing.
#pragma once

#include <cstdint>

#include "engine/terminal_state.h"

namespace quorvel {

// The bitmap's size in pixels (that of the text layer).
int32_t GfxWidth(TerminalState& st);
int32_t GfxHeight(TerminalState& st);
// Blackens the pixels from corner (x1,y1) up to, not including, corner (x2,y2): those with x
// between the two x values and y between the two y values, the larger of each excluded (a box
// of zero width or height blackens nothing).
void GfxClear(TerminalState& st, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Pen colour := (r,g,b); pen width := width, unless width is negative (then it stays). Widths 0
// and 1 both draw the one-pixel line.
void GfxInk(TerminalState& st, uint8_t r, uint8_t g, uint8_t b, int32_t width);
// A line with the pen from (x1,y1) to (x2,y2), then a zero-length one at (x2,y2), so that the
// end point is always drawn (a wide pen's round dot); the pen position ends at (x2,y2).
void GfxLine(TerminalState& st, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The pixel (x,y) in the pen colour, whatever the pen width; nothing off the bitmap.
void GfxPlot(TerminalState& st, int32_t x, int32_t y);
// Part of the ellipse inscribed in the box with corners (x1,y1) and (x2,y2), drawn with the pen:
// the part that runs clockwise on the screen from bearing a1 to bearing a2. Bearings are compass
// directions from the box's centre in degrees: 0 up (towards smaller y), 90 right, 180 down, 270
// left; each is the ray through the point 1000 pixels out that bearing (truncated to whole
// pixels), so on an ellipse that is not a circle it is a direction, not the curve's parameter.
// Equal rays (a1 = a2, or 0 and 360) draw the whole ellipse. The pen position does not move.
void GfxArc(TerminalState& st, int32_t x1, int32_t y1, int32_t x2, int32_t y2, float a1, float a2);
// A boundary fill from (x,y): every pixel reached from it through its left, right, upper and
// lower neighbours without crossing a pixel of the pen colour takes the pen colour. A start on
// a pixel of the pen colour, or off the bitmap, changes nothing.
void GfxFill(TerminalState& st, int32_t x, int32_t y);
// Pen position := (x,y); nothing is drawn.
void GfxMoveTo(TerminalState& st, int32_t x, int32_t y);
// A line with the pen from the pen position to (x,y), drawn once; the pen position ends at (x,y).
void GfxDrawTo(TerminalState& st, int32_t x, int32_t y);
// Shifts the pixels of the box with corners (x1,y1) and (x2,y2), both corners included, by dx
// pixels to the right (left when negative) and dy pixels down (up when negative). What the
// shift exposes turns black, what it pushes past the box's edge is lost, and pixels outside the
// box are not touched; the box's part outside the bitmap brings in black. dx = dy = 0 changes
// nothing.
void GfxScroll(TerminalState& st, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx, int32_t dy);

}  // namespace quorvel
