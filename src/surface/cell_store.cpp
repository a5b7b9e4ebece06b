// SPDX-License-Identifier: MIT
// CellStore: the screen's cells, their scrolling and their change tracking.
#include "surface/cell_store.h"

#include <algorithm>
#include <cstring>

#include "surface/history.h"

namespace quorvel {

CellMetrics CellMetricsForPoints(int points) {
  if (points >= 14) return {12, 18};
  if (points >= 12) return {10, 16};
  return {8, 12};
}

CellStore::CellStore() {
  for (size_t i = 0; i < Rows; ++i) rowMap_[i] = static_cast<uint8_t>(i);
  MarkAllDirty();
}

void CellStore::MarkAllDirty() {
  for (DirtySpan& r : dirty_) r = DirtySpan{0, Cols - 1};
  anyDirty_ = true;
}

std::string CellStore::RowText(int row) const {
  std::string s(Cols, ' ');
  const Row& cells = RowAt(row);
  for (size_t c = 0; c < Cols; ++c) s[c] = static_cast<char>(cells[c].Ch);
  return s;
}

std::string CellStore::Text() const {
  std::string s;
  s.reserve(static_cast<size_t>(Cols) * Rows);
  for (int r = 1; r <= Rows; ++r) s += RowText(r);
  return s;
}

namespace {

// A blank row for every background colour, so blanking a row is one block copy: every line feed
// at the bottom of the screen blanks a whole row.
const CellStore::Row& BlankRowFor(uint8_t bg) {
  static const std::array<CellStore::Row, 16> rows = [] {
    std::array<CellStore::Row, 16> r{};
    for (size_t c = 0; c < 16; ++c) r[c].fill(BlankCell(static_cast<uint8_t>(c)));
    return r;
  }();
  return rows[bg & 15u];
}

}  // namespace

void CellStore::EraseBox(int left, int top, int right, int bottom, uint8_t bg) {
  const Row& blanks = BlankRowFor(bg);
  const size_t bytes = static_cast<size_t>(right - left + 1) * sizeof(Cell);
  const bool wholeRows = left == 1 && right == Cols;
  for (int row = top; row <= bottom; ++row) {
    MarkDirty(row, left, right);
    const size_t phys = rowMap_[Ix(row - 1)];
    if (!wholeRows) {
      std::memcpy(&CellAt(left, row), &blanks[0], bytes);
      MarkWritten(row, left, right);
      continue;
    }
    // A whole row in the colour of its blank needs only its written cells blanked: the rest are
    // that blank already (a line feed's new row after a short line is a cell or two).
    Span& w = written_[phys];
    if (tailBg_[phys] != (bg & 15u)) std::memcpy(&rows_[phys][0], &blanks[0], sizeof(Row));
    else if (w.From <= w.To)
      std::memcpy(&rows_[phys][w.From], &blanks[w.From], static_cast<size_t>(w.To - w.From + 1) * sizeof(Cell));
    w = Span{};
    tailBg_[phys] = static_cast<uint8_t>(bg & 15u);
    stamped_ &= ~(1u << phys);
  }
}

void CellStore::ScrollBox(int left, int top, int right, int bottom, int dir, uint8_t bg) {
  if (dir != 1 && dir != -1) return;
  if (top < bottom) {
    if (left == 1 && right == Cols) {
      // Whole rows: rotate the row references; the row that falls off comes back blank.
      if (history_ != nullptr && top == 1 && dir == 1) history_->Push(RowAt(1), Written(1), Tail(1), RowTick(1));
      auto first = rowMap_.begin() + (top - 1);
      auto last = rowMap_.begin() + bottom;
      if (dir == 1) std::rotate(first, first + 1, last);
      else std::rotate(first, last - 1, last);
    } else {
      for (int i = 0; i < bottom - top; ++i) {
        const int dst = dir == 1 ? top + i : bottom - i;
        const int src = dst + dir;
        Row& d = RowAt(dst);
        const Row& s = RowAt(src);
        std::copy(s.begin() + (left - 1), s.begin() + right, d.begin() + (left - 1));
        MarkDirty(dst, left, right);
        MarkWritten(dst, left, right);
      }
    }
  }
  const int exposed = dir == 1 ? bottom : top;
  EraseBox(left, exposed, right, exposed, bg);
}

void CellStore::SetFontPoints(int points) {
  fontPoints_ = points;
  metrics_ = CellMetricsForPoints(points);
  MarkAllDirty();
}

}  // namespace quorvel
