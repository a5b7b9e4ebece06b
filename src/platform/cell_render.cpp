// CellRenderer: the cell font's glyph masks painted into the image row by row.
#include <QImage>

#include "platform/cell_font.h"
#include "platform/cell_render.h"
#include "platform/palette.h"

namespace quorvel {
namespace {

// Renders the text screen into a cached 32-bit image, repainting only what changed. Render picks
// the glyph set for the current cell size, then walks the screen rows, joining each row's dirty
// span with placedAt_, which remembers where a physical row was last drawn. PaintRow turns the
// chosen columns into a pixel band, and PaintSpan fills it; common widths are template arguments,
// while W = 0 reads the width at run time.
template <int W>
void PaintSpan(const CellGlyphs& g, const CellStore::Row& cells, int from, int to, uint32_t* band, qsizetype stride) {
  const int w = W > 0 ? W : g.Width();
  const uint8_t* masks[CellStore::Cols];
  uint32_t fg[CellStore::Cols], bg[CellStore::Cols];
  for (int c = from; c <= to; ++c) {
    masks[c] = g.Mask(cells[c].Ch, cells[c].Style & (CellGlyphs::StyleCount - 1));
    fg[c] = 0xFF000000u | Palette[cells[c].Fg & 15];
    bg[c] = 0xFF000000u | Palette[cells[c].Bg & 15];
  }
  for (int y = 0; y < g.Height(); ++y) {
    uint32_t* out = band + y * stride + from * w;
    for (int c = from; c <= to; ++c, out += w) {
      const uint8_t* m = masks[c] + y * w;
      const uint32_t f = fg[c], b = bg[c];
      const uint32_t flip = f ^ b;  // branch-free, so the loop vectorises whatever the glyphs look like
      // A mask byte of 1 becomes 0xFFFFFFFF, so b ^ (f ^ b) gives f; a 0 leaves b.
      for (int x = 0; x < w; ++x) out[x] = b ^ (flip & (0u - m[x]));
    }
  }
}

}  // namespace

CellRenderer::CellRenderer() { placedAt_.fill(-1); }

void CellRenderer::PaintRow(const CellStore& store, int screenRow, int from, int to) {
  const CellGlyphs& g = *glyphs_;
  auto* band = reinterpret_cast<uint32_t*>(image_.scanLine(screenRow * g.Height()));
  // In pixels, not bytes, because band is stepped as uint32_t.
  const qsizetype stride = image_.bytesPerLine() / 4;
  const CellStore::Row& cells = store.Physical(store.PhysicalRow(screenRow));
  switch (g.Width()) {
    case 8: PaintSpan<8>(g, cells, from, to, band, stride); break;
    case 10: PaintSpan<10>(g, cells, from, to, band, stride); break;
    case 12: PaintSpan<12>(g, cells, from, to, band, stride); break;
    default: PaintSpan<0>(g, cells, from, to, band, stride);
  }
}

const QImage& CellRenderer::Render(CellStore& store) {
  const CellGlyphs* glyphs = &CellGlyphsFor(store.CellWidth(), store.CellHeight());
  if (image_.width() != store.PixelWidth() || image_.height() != store.PixelHeight()) {
    image_ = QImage(store.PixelWidth(), store.PixelHeight(), QImage::Format_RGB32);
    // The new image's pixels are uninitialised, so no row may count as already drawn.
    placedAt_.fill(-1);
  }
  if (glyphs != glyphs_) placedAt_.fill(-1);  // other masks: every row is painted anew
  glyphs_ = glyphs;
  for (int r = 0; r < CellStore::Rows; ++r) {
    const int phys = store.PhysicalRow(r);
    const CellStore::DirtySpan d = store.TakeDirty(phys);
    int from = d.From, to = d.To;
    // After a scroll, a physical row drawn at 5 may belong at 4: its dirty span alone would leave
    // stale pixels, so all columns are painted.
    if (placedAt_[phys] != r) {
      from = 0;
      to = CellStore::Cols - 1;
      placedAt_[phys] = static_cast<int8_t>(r);
    }
    if (from <= to) PaintRow(store, r, from, to);
  }
  store.ChangesTaken();
  return image_;
}

}  // namespace quorvel
