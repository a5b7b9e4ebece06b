// SPDX-License-Identifier: MIT
// CellGlyphs: the compiled-in bitmap faces laid into the window's cells.
#include "render/cell_font.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

namespace quorvel {
namespace {

// Box drawings and blocks run to the cell's edges, so their edge pixels are carried on into a
// cell wider than the face; shades are patterns of period two drawn anew, which tile because
// every cell size is even (the face's own shades have other periods and would not).
constexpr int FirstShade = 0xB0, LastShade = 0xB2, FirstJoining = 0xB3, LastJoining = 0xDF;

bool Light(int x, int y) { return x % 2 == 0 && y % 2 == 0; }
bool Medium(int x, int y) { return (x + y) % 2 == 0; }
bool Dark(int x, int y) { return !(x % 2 == 1 && y % 2 == 1); }
constexpr bool (*Shades[])(int, int) = {Light, Medium, Dark};

// The face for a cell: the tallest, then widest, of the weight that fits.
const CellFontFace* FaceFor(int w, int h, bool bold) {
  const CellFontFace* best = nullptr;
  for (const CellFontFace& f : CellFontFaces) {
    if (f.Bold != bold || f.Width > w || f.Height > h) continue;
    if (!best || f.Height > best->Height || (f.Height == best->Height && f.Width > best->Width)) best = &f;
  }
  return best;
}

bool SameGlyphs(const CellFontFace& a, const CellFontFace& b) {
  return a.Width == b.Width && a.Height == b.Height && std::equal(a.Rows, a.Rows + 256 * a.Height, b.Rows);
}

}  // namespace

// A face without a bold weight of its own is made bold as printers did: struck again one pixel to
// the right. Box drawings, blocks and shades keep their shape so that they still join.
void CellGlyphs::Overstrike() {
  for (int ch = 0; ch < 256; ++ch) {
    const uint8_t* m = Mask(ch, 0);
    uint8_t* b = Mask(ch, StyleBold);
    const bool keep = ch >= FirstShade && ch <= LastJoining;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) b[y * w_ + x] = m[y * w_ + x] | (!keep && x > 0 && m[y * w_ + x - 1]);
  }
}

CellGlyphs::CellGlyphs(int width, int height)
    : w_(width), h_(height), masks_(static_cast<size_t>(StyleCount * 256 * width * height), 0) {
  const CellFontFace* normal = FaceFor(w_, h_, false);
  const CellFontFace* bold = FaceFor(w_, h_, true);
  if (normal) PlaceFace(*normal, 0);
  if (bold && !(normal && SameGlyphs(*normal, *bold))) PlaceFace(*bold, StyleBold);
  else Overstrike();
  for (int style : {0, int(StyleBold)})
    for (int ch = 0; ch < 256; ++ch) {
      uint8_t* under = Mask(ch, style | StyleUnderline);
      std::copy_n(Mask(ch, style), w_ * h_, under);
      std::fill_n(under + (h_ - 1) * w_, w_, 1);
    }
}

void CellGlyphs::PlaceFace(const CellFontFace& face, int style) {
  const int left = (w_ - face.Width) / 2, top = (h_ - face.Height) / 2;
  for (int ch = 0; ch < 256; ++ch) {
    uint8_t* m = Mask(ch, style);
    const uint16_t* rows = face.Rows + ch * face.Height;
    const bool joins = ch >= FirstJoining && ch <= LastJoining;
    const bool shade = ch >= FirstShade && ch <= LastShade && face.Width != w_;
    for (int y = 0; y < h_; ++y) {
      const int fy = joins ? std::clamp(y - top, 0, face.Height - 1) : y - top;
      for (int x = 0; x < w_; ++x) {
        const int fx = joins ? std::clamp(x - left, 0, face.Width - 1) : x - left;
        const bool inFace = fx >= 0 && fx < face.Width && fy >= 0 && fy < face.Height;
        const bool ink = shade ? Shades[ch - FirstShade](x, y) : inFace && (rows[fy] >> (face.Width - 1 - fx) & 1);
        m[y * w_ + x] = ink;
      }
    }
  }
}

const CellGlyphs& CellGlyphsFor(int width, int height) {
  static std::map<std::pair<int, int>, std::unique_ptr<CellGlyphs>> sets;
  auto& slot = sets[{width, height}];
  if (!slot) slot = std::make_unique<CellGlyphs>(width, height);
  return *slot;
}

}  // namespace quorvel
