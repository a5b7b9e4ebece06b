// CellCanvas: the cell store and its change tracking (rendering lives in cell_render.cpp).
#include "platform/cell_canvas.h"

#include <algorithm>
#include <cstring>

namespace quorvel {

CellCanvas::CellCanvas() {
  for (int i = 0; i < Rows; ++i) rowMap_[i] = static_cast<uint8_t>(i);
  placedAt_.fill(-1);
  MarkAllDirty();
}

void CellCanvas::MarkAllDirty() {
  for (RowState& r : dirty_) r = RowState{0, Cols - 1};
  placedAt_.fill(-1);
  anyDirty_ = true;
}

namespace {

// A blank row for every background colour, so blanking a row is one block copy: every line feed
// at the bottom of the screen blanks a whole row.
using BlankRow = std::array<Cell, CellCanvas::Cols>;
const BlankRow& BlankRowFor(uint8_t bg) {
  static const std::array<BlankRow, 16> rows = [] {
    std::array<BlankRow, 16> r{};
    for (int c = 0; c < 16; ++c) r[c].fill(Cell{0x20, 15, static_cast<uint8_t>(c), 0});
    return r;
  }();
  return rows[bg & 15];
}

}  // namespace

void CellCanvas::FillBox(int left, int top, int right, int bottom, uint8_t bg) {
  const BlankRow& blanks = BlankRowFor(bg);
  const size_t bytes = static_cast<size_t>(right - left + 1) * sizeof(Cell);
  for (int row = top; row <= bottom; ++row) {
    std::memcpy(&rows_[rowMap_[row - 1]][left - 1], &blanks[0], bytes);
    MarkDirty(row, left, right);
  }
}

void CellCanvas::ScrollBox(int left, int top, int right, int bottom, int dir, uint8_t bg) {
  if (dir != 1 && dir != -1) return;
  if (top < bottom) {
    if (left == 1 && right == Cols) {
      // Whole rows: rotate the row references; the row that falls off comes back blank.
      auto first = rowMap_.begin() + (top - 1);
      auto last = rowMap_.begin() + bottom;
      if (dir == 1) std::rotate(first, first + 1, last);
      else std::rotate(first, last - 1, last);
    } else {
      for (int i = 0; i < bottom - top; ++i) {
        const int dst = dir == 1 ? top + i : bottom - i;
        const int src = dst + dir;
        auto& d = rows_[rowMap_[dst - 1]];
        const auto& s = rows_[rowMap_[src - 1]];
        std::copy(s.begin() + (left - 1), s.begin() + right, d.begin() + (left - 1));
        MarkDirty(dst, left, right);
      }
    }
  }
  const int exposed = dir == 1 ? bottom : top;
  FillBox(left, exposed, right, exposed, bg);
}

void CellCanvas::SetFontPoints(int points) {
  fontPoints_ = points;
  metrics_ = CellMetricsForPoints(points);
  MarkAllDirty();
}

}  // namespace quorvel
