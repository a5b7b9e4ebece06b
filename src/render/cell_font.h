// SPDX-License-Identifier: MIT
// The cell font: code page 437 glyphs of a bitmap font compiled into the program, as cell masks.
#pragma once

#include <QFont>
#include <cstdint>
#include <string>
#include <vector>

#include "surface/cell_store.h"

namespace quorvel {

// One face of the bitmap font: 256 glyphs of Width x Height pixels in code page 437 order, Height
// rows per byte, each row with its leftmost pixel in bit Width - 1.
struct CellFontFace {
  int Width;
  int Height;
  bool Bold;
  const uint16_t* Rows;
};
constexpr int CellFontFaceCount = 6;
extern const CellFontFace CellFontFaces[CellFontFaceCount];

// Every byte's glyph in every style (FontStyle bits) for one cell size, exactly as the screen shows it: 1 = ink.
class CellGlyphs {
 public:
  static constexpr int StyleCount = 4;
  CellGlyphs(int width, int height);
  int Width() const { return w_; }
  int Height() const { return h_; }
  const uint8_t* Mask(int byte, int style) const { return masks_.data() + (style * 256 + byte) * w_ * h_; }

 private:
  uint8_t* Mask(int byte, int style) { return masks_.data() + (style * 256 + byte) * w_ * h_; }
  void PlaceFace(const CellFontFace& face, int style);
  void Overstrike();
  int w_, h_;
  std::vector<uint8_t> masks_;  // [style][byte][y][x]
};

// The glyphs of one cell size, built on first use and kept for the process (GUI thread only).
const CellGlyphs& CellGlyphsFor(int width, int height);

// A TrueType font of the normal-weight glyphs of one cell size, each pixel a square of the em's
// grid, each glyph under its Unicode character: scales to whole device-pixel ratios exactly.
std::string CellFontTtf(int width, int height, const std::string& family);

// A QFont drawing exactly these normal-weight glyphs, one cell per character and one cell height
// per line, at any whole device-pixel ratio; needs the GUI application.
QFont CellTextFont(int width, int height);

}  // namespace quorvel
