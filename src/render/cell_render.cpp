// SPDX-License-Identifier: MIT
// CellRenderer: the cell font's glyph masks painted into the image row by row.
#include <QImage>
#include <array>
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
  // x carries over from the eight-pixel loop to the plain loop below it, so a width that is not a
  // multiple of eight is finished there.
  int x = 0;
#if defined(__SSE2__)
  const __m128i fv = _mm_set1_epi32(static_cast<int>(f)), bv = _mm_set1_epi32(static_cast<int>(b));
  for (; x + 8 <= w; x += 8) {
    uint64_t bytes;
    std::memcpy(&bytes, m + x, sizeof bytes);
    // Mask bytes are 0 or 1, and 0 minus 1 is 0xFF, so each byte becomes all zeros or all ones.
    // Doubling it twice below gives 0xFFFFFFFF for an ink pixel, which picks fv over bv without a
    // branch.
    const __m128i on = _mm_sub_epi8(_mm_setzero_si128(), _mm_cvtsi64_si128(static_cast<long long>(bytes)));
    const __m128i on16 = _mm_unpacklo_epi8(on, on);
    const __m128i lo = _mm_unpacklo_epi16(on16, on16), hi = _mm_unpackhi_epi16(on16, on16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_or_si128(_mm_and_si128(lo, fv), _mm_andnot_si128(lo, bv)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4),
                     _mm_or_si128(_mm_and_si128(hi, fv), _mm_andnot_si128(hi, bv)));
  }
#endif
  // At a width of 10 the loop above paints pixels 0 to 7 and this one 8 and 9; without SSE2 it
  // paints them all.
  for (; x < w; ++x) out[x] = m[x] ? f : b;
}

// Paints cells from..to, both included. The glyph and colours of each cell are looked up once,
// then the span is painted one pixel row at a time across all its cells. A W above 0 fixes the
// width at compile time; 0 reads it from the glyphs.
template <int W>
void PaintSpan(const CellGlyphs& g, const CellStore::Row& cells, int from, int to, uint32_t* band, qsizetype stride) {
  const int w = W > 0 ? W : g.Width();
  const uint8_t* masks[CellStore::Cols];
  uint32_t fg[CellStore::Cols], bg[CellStore::Cols];
  for (size_t c = size_t(from); c <= size_t(to); ++c) {
    // The mask keeps the style within the four that CellGlyphs holds, so a further style bit
    // cannot index past its masks.
    masks[c] = g.Mask(cells[c].Ch, cells[c].Style & (CellGlyphs::StyleCount - 1));
    // Format_RGB32 expects 0xFF in the top byte, which the compositor's copies then carry along.
    fg[c] = 0xFF000000u | Palette[cells[c].Fg & 15u];
    bg[c] = 0xFF000000u | Palette[cells[c].Bg & 15u];
  }
  for (int y = 0; y < g.Height(); ++y) {
    uint32_t* out = band + y * stride + from * w;
    for (int c = from; c <= to; ++c, out += w) PaintCellRow(out, masks[c] + y * w, w, fg[c], bg[c]);
  }
}

void PaintCells(const CellGlyphs& g, const CellStore::Row& cells, QImage& image, int screenRow, int from, int to) {
  auto* band = reinterpret_cast<uint32_t*>(image.scanLine(screenRow * g.Height()));
  // The stride is in pixels, not bytes, because band is a uint32_t pointer; the image must
  // therefore be a 32-bit one.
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
  // A matching image is reused. A new one starts with undefined pixels, which is fine because each
  // row is painted over its full width.
  if (image.size() != size || image.format() != QImage::Format_RGB32) image = QImage(size, QImage::Format_RGB32);
  for (int r = 0; r < count; ++r) PaintCells(g, *rows[r], image, r, 0, CellStore::Cols - 1);
}

// The member's own initializer leaves zeros, which would claim that every physical row is already
// at screen row 0.
CellRenderer::CellRenderer() { placedAt_.fill(-1); }

void CellRenderer::PaintRow(const CellStore& store, int screenRow, int from, int to) {
  PaintCells(*glyphs_, store.Physical(store.PhysicalRow(screenRow)), image_, screenRow, from, to);
}

const QImage& CellRenderer::Render(CellStore& store) {
  const CellGlyphs* glyphs = &CellGlyphsFor(store.CellWidth(), store.CellHeight());
  if (image_.width() != store.PixelWidth() || image_.height() != store.PixelHeight()) {
    image_ = QImage(store.PixelWidth(), store.PixelHeight(), QImage::Format_RGB32);
    // The new image holds none of the old pixels, so no row may be copied or left as it is.
    placedAt_.fill(-1);
  }
  if (glyphs != glyphs_) placedAt_.fill(-1);  // other masks: every row is painted anew
  glyphs_ = glyphs;
  painted_ = QRect();
  paintedRegion_ = QRegion();
  drawnRegion_ = QRegion();
  moved_ = Move{};
  std::array<CellStore::DirtySpan, CellStore::Rows> dirty;
  std::array<int, CellStore::Rows> from{};  // where each screen row's pixels are in image_ now
  for (int r = 0; r < CellStore::Rows; ++r) {
    // Taking the span clears the way for new changes, so from here on each row must end up correct
    // in image_. placedAt_ is updated at once on that promise, while from keeps the old place for
    // the copy.
    const int phys = store.PhysicalRow(r);
    dirty[size_t(r)] = store.TakeDirty(phys);
    from[size_t(r)] = placedAt_[static_cast<size_t>(phys)];
    placedAt_[static_cast<size_t>(phys)] = static_cast<int8_t>(r);
  }
  // A scroll leaves one run of rows that all moved by the same count (the row it exposed was
  // erased, so it is painted anyway): that run is one copy within the image. Anything else that
  // moved is painted again.
  const auto wholeRow = [&](int r) { return dirty[size_t(r)].From == 0 && dirty[size_t(r)].To == CellStore::Cols - 1; };
  int runTop = -1, runBottom = -1, delta = 0;
  bool oneRun = true;
  for (int r = 0; r < CellStore::Rows && oneRun; ++r) {
    const int src = from[size_t(r)];
    // Skipped are rows not in the image, rows already in place and rows that will be painted
    // whole.
    if (src < 0 || src == r || wholeRow(r)) continue;
    // After a scroll up by one, row 0 finds its pixels at row 1, so delta is 1, and the following
    // rows extend the run. A gap or another delta ends the attempt.
    if (runTop < 0) runTop = runBottom = r, delta = src - r;
    else if (r == runBottom + 1 && src - r == delta) runBottom = r;
    else oneRun = false;
  }
  if (runTop >= 0 && oneRun) {
    const int h = store.CellHeight();
    const qsizetype line = image_.bytesPerLine();
    // Source and target overlap, hence memmove. The copy comes before any painting, which would
    // otherwise overwrite rows still to be moved.
    std::memmove(image_.scanLine(runTop * h), image_.constScanLine((runTop + delta) * h),
                 static_cast<size_t>(line * (runBottom - runTop + 1) * h));
    // These rows now count as in place, so below just their changed cells are drawn over the
    // copied pixels.
    for (int r = runTop; r <= runBottom; ++r) from[size_t(r)] = r;
    moved_.Source = QRect(0, (runTop + delta) * h, image_.width(), (runBottom - runTop + 1) * h);
    moved_.Dy = -delta * h;
  }
  for (int r = 0; r < CellStore::Rows; ++r) {
    int first = dirty[size_t(r)].From, last = dirty[size_t(r)].To;
    // The pixels of this row are not where they belong, so its dirty span is not enough.
    if (from[size_t(r)] != r) {
      first = 0;
      last = CellStore::Cols - 1;
    }
    // A first column beyond the last marks a row without changes.
    if (first > last) continue;
    PaintRow(store, r, first, last);
    const QRect row(first * store.CellWidth(), r * store.CellHeight(), (last - first + 1) * store.CellWidth(),
                    store.CellHeight());
    drawnRegion_ += row;
  }
  paintedRegion_ = drawnRegion_;
  // Copied rows changed on the image too, so whoever updates the window from PaintedRegion needs
  // them as well.
  if (!moved_.Source.isEmpty()) paintedRegion_ += moved_.Target();
  painted_ = paintedRegion_.boundingRect();
  store.ChangesTaken();
  return image_;
}

}  // namespace quorvel
