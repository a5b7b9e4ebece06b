// SPDX-License-Identifier: MIT
// The text layer's view scrolled back into the history: which rows it shows, how far back it is,
// its picture, and the wheel's steps.
#pragma once

#include <QImage>
#include <QPoint>
#include <cstdint>

#include "surface/cell_store.h"
#include "surface/history.h"

namespace quorvel {

// The history and the live screen read as one column of rows: history row n is number n, screen
// row r is number Added() + r - 1. A row keeps its number while rows scroll into the history, so
// a view anchored on a number stands still while data arrives.
class ScrollBack {
 public:
  ScrollBack(const CellStore& screen, const ScrollHistory& history) : screen_(screen), history_(history) {}

  bool Active() const { return RowsBack() > 0; }
  // How many rows above the live screen the view's top row lies; 0 = live.
  int RowsBack() const;
  // Rows that scrolled into the history since the view left the live screen.
  uint64_t NewRows() const { return Active() ? history_.Added() - addedAtStart_ : 0; }
  // Moves the view back (rows > 0) or forward; it stops at the oldest row and at the live screen.
  void ScrollBy(int rows);
  void ToLive() { active_ = false; }
  // The row shown at view row 0..23.
  CellStore::Row ShownRow(int row) const;
  // The view's rows in the cell font and colours of the screen.
  const QImage& Render();
  const QImage& Picture() const { return picture_; }

 private:
  uint64_t Top() const;

  const CellStore& screen_;
  const ScrollHistory& history_;
  bool active_ = false;
  uint64_t top_ = 0;           // number of the view's top row
  uint64_t addedAtStart_ = 0;  // history_.Added() when the view left the live screen
  QImage picture_;
};

// Wheel and touchpad movement in rows: a notch (120 eighths of a degree) is three rows, or a
// page with Shift; pixel deltas count one row per cell height. What is left of a step waits
// for the next event, so a high-resolution wheel or a touchpad moves as far as a notched one.
class WheelSteps {
 public:
  static constexpr int RowsPerNotch = 3;
  // Positive: back into the history (the wheel turned away from the user).
  int Take(QPoint angleDelta, QPoint pixelDelta, bool shift, int cellHeight);
  void Reset() { angle_ = pixels_ = 0; }

 private:
  int angle_ = 0;
  int pixels_ = 0;
};

}  // namespace quorvel
