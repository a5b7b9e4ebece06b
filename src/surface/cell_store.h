// SPDX-License-Identifier: MIT
// The one store of the text screen: 80 x 24 cells, each keeping the byte, colours and style that
// the last draw left there, with the cell size and the change tracking the renderer reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

class ScrollHistory;

inline constexpr int ScreenCols = 80;
inline constexpr int ScreenRows = 24;

// Font style bits of a cell; only bold and underline exist.
enum FontStyle : uint8_t { StyleBold = 1, StyleUnderline = 2 };

struct Cell {
  uint8_t Ch = 0x20;
  uint8_t Fg = 15;    // palette index 0..15
  uint8_t Bg = 0;     // palette index 0..15
  uint8_t Style = 0;  // FontStyle bits
  bool operator==(const Cell&) const = default;
};

// The cell an erase leaves: a blank in the background colour.
constexpr Cell BlankCell(uint8_t bg) { return Cell{0x20, 15, static_cast<uint8_t>(bg & 15u), 0}; }

// Pixel size of a cell for a cell-font size in points.
struct CellMetrics {
  int32_t Width;
  int32_t Height;
};
CellMetrics CellMetricsForPoints(int points);
inline constexpr int StartFontPoints = 9;

class CellStore {
 public:
  static constexpr int Cols = ScreenCols;
  static constexpr int Rows = ScreenRows;
  using Row = std::array<Cell, Cols>;

  CellStore();

  // The screen-output operations. Cell coordinates are 1-based and must lie inside the grid;
  // boxes are inclusive and ordered.
  void PutGlyph(int col, int row, uint8_t ch, uint8_t fg, uint8_t bg, uint8_t style) {
    CellAt(col, row) = Cell{ch, fg, bg, style};
    MarkDirty(row, col, col);
    MarkWritten(row, col, col);
    // Once a row, not once a byte: only a row's first character takes the arrival tick.
    const uint32_t bit = 1u << rowMap_[Ix(row - 1)];
    if ((stamped_ & bit) == 0) Stamp(row, bit);
  }
  void EraseBox(int left, int top, int right, int bottom, uint8_t bg);
  // dir +1 moves the box's rows up one row, -1 down one row; the row exposed is erased with bg.
  // A full-width box moves row references, not cells. A row that leaves the top of the screen
  // upward (full width, from row 1) goes to the history, if one is attached.
  void ScrollBox(int left, int top, int right, int bottom, int dir, uint8_t bg);
  void SetHistory(ScrollHistory* history) { history_ = history; }
  ScrollHistory* History() const { return history_; }
  // The tick at which the bytes being drawn now arrived, set once a chunk by whoever reads them;
  // until it is first set no row has a time.
  void SetArrival(uint32_t tick) {
    arrival_ = tick;
    timed_ = true;
  }
  // The tick at which row 1..24's first character since its last whole erase was drawn;
  // nothing for a row that has none.
  std::optional<uint32_t> RowTick(int row) const {
    const uint8_t phys = rowMap_[Ix(row - 1)];
    if ((stamped_ & (1u << phys)) == 0) return std::nullopt;
    return ticks_[phys];
  }

  const Cell& At(int col, int row) const { return RowAt(row)[Ix(col - 1)]; }
  uint8_t Byte(int col, int row) const { return At(col, row).Ch; }
  const Row& RowCells(int row) const { return RowAt(row); }
  // Of row 1..24: the 0-based columns written since the row's last whole erase; every cell
  // outside them is Tail, the blank that erase left. The history keeps only the written cells.
  struct Span {
    uint8_t From = Cols;  // Cols = none
    uint8_t To = 0;
  };
  Span Written(int row) const { return written_[rowMap_[Ix(row - 1)]]; }
  Cell Tail(int row) const { return BlankCell(tailBg_[rowMap_[Ix(row - 1)]]); }
  // Row 1..24's bytes, and the whole screen's row after row.
  std::string RowText(int row) const;
  std::string Text() const;

  // Cell font size in points (9 at start); changes the cell size and marks everything changed.
  void SetFontPoints(int points);
  int FontPoints() const { return fontPoints_; }
  int CellWidth() const { return metrics_.Width; }
  int CellHeight() const { return metrics_.Height; }
  int PixelWidth() const { return Cols * metrics_.Width; }
  int PixelHeight() const { return Rows * metrics_.Height; }

  // Change tracking, for the renderer. Dirty state belongs to the physical row, so it travels
  // with the row when a scroll moves row references.
  struct DirtySpan {
    uint8_t From = Cols;  // 0-based first changed column, Cols = none
    uint8_t To = 0;       // 0-based last changed column
  };
  bool HasChanges() const { return anyDirty_; }
  int PhysicalRow(int screenRow0) const { return rowMap_[Ix(screenRow0)]; }
  const Row& Physical(int phys) const { return rows_[Ix(phys)]; }
  DirtySpan TakeDirty(int phys) {
    const DirtySpan d = dirty_[Ix(phys)];
    dirty_[Ix(phys)] = DirtySpan{};
    return d;
  }
  void ChangesTaken() { anyDirty_ = false; }
  void MarkAllDirty();

 private:
  static constexpr size_t Ix(int i) { return static_cast<size_t>(i); }
  Row& RowAt(int row) { return rows_[rowMap_[Ix(row - 1)]]; }
  const Row& RowAt(int row) const { return rows_[rowMap_[Ix(row - 1)]]; }
  Cell& CellAt(int col, int row) { return RowAt(row)[Ix(col - 1)]; }
  void MarkDirty(int row, int fromCol, int toCol) {
    DirtySpan& r = dirty_[rowMap_[Ix(row - 1)]];
    if (fromCol - 1 < r.From) r.From = static_cast<uint8_t>(fromCol - 1);
    if (toCol - 1 > r.To) r.To = static_cast<uint8_t>(toCol - 1);
    anyDirty_ = true;
  }
  void Stamp(int row, uint32_t bit) {
    if (!timed_) return;
    ticks_[rowMap_[Ix(row - 1)]] = arrival_;
    stamped_ |= bit;
  }
  void MarkWritten(int row, int fromCol, int toCol) {
    Span& w = written_[rowMap_[Ix(row - 1)]];
    if (fromCol - 1 < w.From) w.From = static_cast<uint8_t>(fromCol - 1);
    if (toCol - 1 > w.To) w.To = static_cast<uint8_t>(toCol - 1);
  }

  // rows_ is indexed by physical row; rowMap_[screen row - 1] names the physical row shown there.
  std::array<Row, Rows> rows_{};
  std::array<uint8_t, Rows> rowMap_{};
  std::array<DirtySpan, Rows> dirty_{};
  std::array<Span, Rows> written_{};  // by physical row, as the dirty spans
  std::array<uint8_t, Rows> tailBg_{};
  static_assert(Rows <= 32, "stamped_ keeps a bit a row");
  std::array<uint32_t, Rows> ticks_{};  // by physical row; valid where stamped_ has its bit
  uint32_t stamped_ = 0;
  uint32_t arrival_ = 0;
  bool timed_ = false;
  bool anyDirty_ = true;
  ScrollHistory* history_ = nullptr;
  int fontPoints_ = StartFontPoints;
  CellMetrics metrics_ = CellMetricsForPoints(StartFontPoints);
};

}  // namespace quorvel
