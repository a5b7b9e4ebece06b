// SPDX-License-Identifier: MIT
// The text layer's renderer: paints the cells of a CellStore that changed since the last render
// into an RGB32 image, with glyph masks per byte, style and cell size.
#pragma once

#include <QImage>
#include <QRegion>
#include <array>
#include <cstdint>

#include "surface/cell_store.h"

namespace quorvel {

class CellGlyphs;

// Paints whole rows of cells, given top to bottom, into image (made RGB32 and 80 cells wide by
// the rows' count high) with the glyphs of that cell size: the same pixels the renderer makes
// of a store, for rows that are not the store's own (the history).
void RenderRows(const CellStore::Row* const* rows, int count, int cellWidth, int cellHeight, QImage& image);

class CellRenderer {
 public:
  CellRenderer();
  CellRenderer(const CellRenderer&) = delete;
  CellRenderer& operator=(const CellRenderer&) = delete;

  // The store's pixels (PixelWidth x PixelHeight), with every changed cell rendered; takes the
  // store's changes.
  const QImage& Render(CellStore& store);
  const QImage& Image() const { return image_; }
  // The pixels the last Render painted (a box around every cell it painted; empty if none).
  QRect Painted() const { return painted_; }
  // The same, row by row: two changed rows far apart do not bring in the rows between them.
  const QRegion& PaintedRegion() const { return paintedRegion_; }
  // Of that, the cells drawn from their glyphs; the rest is rows Moved copied.
  const QRegion& DrawnRegion() const { return drawnRegion_; }
  // Rows a scroll moved: the last Render copied the pixels of Source (whole rows) Dy pixels down
  // (up when negative) instead of drawing them again; the cells that changed within them are in
  // DrawnRegion as well. Empty Source: nothing moved.
  struct Move {
    QRect Source;
    int Dy = 0;
    QRect Target() const { return Source.translated(0, Dy); }
  };
  const Move& Moved() const { return moved_; }

 private:
  void PaintRow(const CellStore& store, int screenRow, int from, int to);

  // Screen row each physical row was last painted at in image_; -1 = not painted. Rows found
  // elsewhere at render time (after a scroll) are copied to their new place when they all moved
  // by the same count, and painted whole there otherwise.
  std::array<int8_t, CellStore::Rows> placedAt_{};
  const CellGlyphs* glyphs_ = nullptr;
  QImage image_;
  QRect painted_;
  QRegion paintedRegion_;
  QRegion drawnRegion_;
  Move moved_;
};

}  // namespace quorvel
