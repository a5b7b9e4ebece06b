// SPDX-License-Identifier: MIT
// CellRenderer: the cell font's glyph masks painted into the image row by row.
#include <QImage>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/cell_font.h"
#include "render/cell_render.h"
#include "surface/palette.h"

namespace quorvel {
namespace {

// One pixel row of a cell: text colour where the mask is 1, background where it is 0. Eight
// pixels at a time where the processor has SSE2, which every x86-64 one has.
inline void PaintCellRow(uint32_t* out, const uint8_t* m, int w, uint32_t f, uint32_t b) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i fv = _mm_set1_epi32(static_cast<int>(f)), bv = _mm_set1_epi32(static_cast<int>(b));
  // Takes eight mask bytes only while eight pixels are left, so it never reads or writes past w.
  // For w = 10 it runs once and the loop after it paints pixels 8 and 9.
  for (; x + 8 <= w; x += 8) {
    uint64_t bytes;
    std::memcpy(&bytes, m + x, sizeof bytes);
    // 0 - 1 gives 0xFF and 0 - 0 gives 0, so this relies on mask bytes being exactly 0 or 1; any
    // other value would blend the bits of both colours.
    const __m128i on = _mm_sub_epi8(_mm_setzero_si128(), _mm_cvtsi64_si128(static_cast<long long>(bytes)));
    // Doubling each byte twice widens it to the 32 bits of a pixel: lo covers pixels 0 to 3, hi
    // pixels 4 to 7.
    const __m128i on16 = _mm_unpacklo_epi8(on, on);
    const __m128i lo = _mm_unpacklo_epi16(on16, on16), hi = _mm_unpackhi_epi16(on16, on16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_or_si128(_mm_and_si128(lo, fv), _mm_andnot_si128(lo, bv)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4),
                     _mm_or_si128(_mm_and_si128(hi, fv), _mm_andnot_si128(hi, bv)));
  }
#endif
  for (; x < w; ++x) out[x] = m[x] ? f : b;
}

// W fixes the cell width at compile time; 0 means that it is read from the glyphs. Columns from
// and to are both included.
template <int W>
void PaintSpan(const CellGlyphs& g, const CellStore::Row& cells, int from, int to, uint32_t* band, qsizetype stride) {
  const int w = W > 0 ? W : g.Width();
  // Indexed by column; only the entries from..to are filled, and only those are read below.
  const uint8_t* masks[CellStore::Cols];
  uint32_t fg[CellStore::Cols], bg[CellStore::Cols];
  for (size_t c = size_t(from); c <= size_t(to); ++c) {
    masks[c] = g.Mask(cells[c].Ch, cells[c].Style & (CellGlyphs::StyleCount - 1));
    // The top byte makes the pixel opaque, as RGB32 expects, and the & 15 keeps the index within
    // 16 colours.
    fg[c] = 0xFF000000u | Palette[cells[c].Fg & 15u];
    bg[c] = 0xFF000000u | Palette[cells[c].Bg & 15u];
  }
  // Goes across all the cells one pixel row at a time, so memory is written in order; a glyph's
  // row y starts y * w bytes into its mask.
  for (int y = 0; y < g.Height(); ++y) {
    uint32_t* out = band + y * stride + from * w;
    for (int c = from; c <= to; ++c, out += w) PaintCellRow(out, masks[c] + y * w, w, fg[c], bg[c]);
  }
}

void PaintCells(const CellGlyphs& g, const CellStore::Row& cells, QImage& image, int screenRow, int from, int to) {
  auto* band = reinterpret_cast<uint32_t*>(image.scanLine(screenRow * g.Height()));
  // Counted in pixels, since band points to 32-bit values.
  const qsizetype stride = image.bytesPerLine() / 4;
  switch (g.Width()) {
    case 8: PaintSpan<8>(g, cells, from, to, band, stride); break;
    case 10: PaintSpan<10>(g, cells, from, to, band, stride); break;
    case 12: PaintSpan<12>(g, cells, from, to, band, stride); break;
    default: PaintSpan<0>(g, cells, from, to, band, stride);
  }
}

}  // namespace

void RenderRows(const CellStore::Row* const* rows, int count, int cellWidth, int cellHeight, QImage& image) {
  const CellGlyphs& g = CellGlyphsFor(cellWidth, cellHeight);
  const QSize size(CellStore::Cols * cellWidth, count * cellHeight);
  // A new QImage starts with undefined pixels, which is fine here because every row is painted in
  // full.
  if (image.size() != size || image.format() != QImage::Format_RGB32) image = QImage(size, QImage::Format_RGB32);
  for (int r = 0; r < count; ++r) PaintCells(g, *rows[r], image, r, 0, CellStore::Cols - 1);
}

// -1 equals no screen row, so the first Render paints every row; zeros would pass for rows already
// placed at the top.
CellRenderer::CellRenderer() { placedAt_.fill(-1); }

void CellRenderer::PaintRow(const CellStore& store, int screenRow, int from, int to) {
  PaintCells(*glyphs_, store.Physical(store.PhysicalRow(screenRow)), image_, screenRow, from, to);
}

const QImage& CellRenderer::Render(CellStore& store) {
  const CellGlyphs* glyphs = &CellGlyphsFor(store.CellWidth(), store.CellHeight());
  if (image_.width() != store.PixelWidth() || image_.height() != store.PixelHeight()) {
    image_ = QImage(store.PixelWidth(), store.PixelHeight(), QImage::Format_RGB32);
    // The new image holds none of the old rows, so each must be painted whole.
    placedAt_.fill(-1);
  }
  if (glyphs != glyphs_) placedAt_.fill(-1);  // other masks: every row is painted anew
  // Set before the loop, because PaintRow reads it.
  glyphs_ = glyphs;
  painted_ = QRect();
  paintedRegion_ = QRegion();
  for (int r = 0; r < CellStore::Rows; ++r) {
    const int phys = store.PhysicalRow(r);
    const CellStore::DirtySpan d = store.TakeDirty(phys);
    int from = d.From, to = d.To;
    int8_t& placed = placedAt_[static_cast<size_t>(phys)];
    // After a scroll by one, a row last painted at 5 turns up at 4 and is painted whole, even if
    // none of its cells changed.
    if (placed != r) {
      from = 0;
      to = CellStore::Cols - 1;
      placed = static_cast<int8_t>(r);
    }
    if (from > to) continue;
    PaintRow(store, r, from, to);
    // Both ends count: columns 3 to 5 of 8-pixel cells give x = 24 and a width of 24.
    const QRect row(from * store.CellWidth(), r * store.CellHeight(), (to - from + 1) * store.CellWidth(),
                    store.CellHeight());
    painted_ |= row;
    paintedRegion_ += row;
  }
  store.ChangesTaken();
  return image_;
}

}  // namespace quorvel
