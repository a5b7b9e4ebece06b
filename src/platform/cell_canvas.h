// The text layer's drawing surface: a grid of 80 x 24 cells, each keeping the byte, colours and
// style that the last draw left there, rendered to pixels only when the window paints.
#pragma once

#include <QImage>
#include <array>
#include <cstdint>

namespace quorvel {

struct Cell {
  uint8_t Ch = 0x20;
  uint8_t Fg = 15;     // palette index 0..15
  uint8_t Bg = 0;      // palette index 0..15
  uint8_t Style = 0;   // FontStyle bits
  bool operator==(const Cell&) const = default;
};

// Pixel size of a cell for a cell-font size in points.
struct CellMetrics {
  int32_t Width;
  int32_t Height;
};
CellMetrics CellMetricsForPoints(int points);

class CellCanvas {
 public:
  static constexpr int Cols = 80;
  static constexpr int Rows = 24;

  CellCanvas();
  ~CellCanvas();
  CellCanvas(const CellCanvas&) = delete;
  CellCanvas& operator=(const CellCanvas&) = delete;

  // Cell coordinates are 1-based and must lie inside the grid; boxes are inclusive and ordered.
  void DrawCell(int col, int row, uint8_t ch, uint8_t fg, uint8_t bg, uint8_t style) {
    Cell& c = rows_[rowMap_[row - 1]][col - 1];
    c = Cell{ch, fg, bg, style};
    MarkDirty(row, col, col);
  }
  void FillBox(int left, int top, int right, int bottom, uint8_t bg);
  // dir +1 moves the box's rows up one row, -1 down one row; the row exposed is filled with bg.
  // A full-width box moves row references, not cells.
  void ScrollBox(int left, int top, int right, int bottom, int dir, uint8_t bg);
  const Cell& At(int col, int row) const { return rows_[rowMap_[row - 1]][col - 1]; }

  // Cell font size in points (9 at start); changes the cell size and marks everything changed.
  void SetFontPoints(int points);
  int FontPoints() const { return fontPoints_; }
  int CellWidth() const { return metrics_.Width; }
  int CellHeight() const { return metrics_.Height; }
  int PixelWidth() const { return Cols * metrics_.Width; }
  int PixelHeight() const { return Rows * metrics_.Height; }

  // The text layer's pixels (RGB32, PixelWidth x PixelHeight), with every changed cell rendered.
  const QImage& Render();
  bool HasChanges() const { return anyDirty_; }

 private:
  struct RowState {
    uint8_t DirtyFrom = Cols;  // 0-based first changed column, Cols = none
    uint8_t DirtyTo = 0;       // 0-based last changed column
  };
  void MarkDirty(int row, int fromCol, int toCol) {
    RowState& r = dirty_[rowMap_[row - 1]];
    if (fromCol - 1 < r.DirtyFrom) r.DirtyFrom = static_cast<uint8_t>(fromCol - 1);
    if (toCol - 1 > r.DirtyTo) r.DirtyTo = static_cast<uint8_t>(toCol - 1);
    anyDirty_ = true;
  }
  void MarkAllDirty();

  // rows_ is indexed by physical row; rowMap_[screen row - 1] names the physical row shown there.
  std::array<std::array<Cell, Cols>, Rows> rows_{};
  std::array<uint8_t, Rows> rowMap_{};
  // Dirty state belongs to the physical row, so it travels with it.
  std::array<RowState, Rows> dirty_{};
  // Screen row each physical row was last painted at in image_; -1 = not painted. A row found
  // elsewhere at render time (after a scroll) is painted whole at its new place.
  std::array<int8_t, Rows> placedAt_{};
  bool anyDirty_ = true;
  int fontPoints_ = 9;
  CellMetrics metrics_{8, 12};

  struct RenderCache;  // the renderer's own state (the glyph masks of the current cell size)
  RenderCache* cache_ = nullptr;
  QImage image_;
  friend struct CellRenderer;
};

}  // namespace quorvel
