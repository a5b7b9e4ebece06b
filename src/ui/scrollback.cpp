// SPDX-License-Identifier: MIT
// ScrollBack and WheelSteps: the view's place in the history, and the wheel's rows.
#include "ui/scrollback.h"

#include <algorithm>
#include <array>

#include "render/cell_render.h"

namespace quorvel {

// The anchor is clamped where it is read: the oldest rows may have left the ring since.
uint64_t ScrollBack::Top() const { return std::max(top_, history_.Oldest()); }

int ScrollBack::RowsBack() const {
  if (!active_) return 0;
  return static_cast<int>(std::min<uint64_t>(history_.Added() - std::min(Top(), history_.Added()), INT32_MAX));
}

void ScrollBack::ScrollBy(int rows) {
  const int back = std::clamp(RowsBack() + rows, 0, history_.Size());
  if (back == 0) {
    active_ = false;
    return;
  }
  if (!Active()) addedAtStart_ = history_.Added();
  active_ = true;
  top_ = history_.Added() - static_cast<uint64_t>(back);
}

CellStore::Row ScrollBack::ShownRow(int row) const {
  const uint64_t n = Top() + static_cast<uint64_t>(row);
  if (n < history_.Added()) return history_.At(static_cast<int>(n - history_.Oldest()));
  return screen_.RowCells(static_cast<int>(n - history_.Added()) + 1);
}

const QImage& ScrollBack::Render() {
  std::array<CellStore::Row, CellStore::Rows> rows;
  std::array<const CellStore::Row*, CellStore::Rows> shown{};
  for (size_t r = 0; r < rows.size(); ++r) {
    rows[r] = ShownRow(static_cast<int>(r));
    shown[r] = &rows[r];
  }
  RenderRows(shown.data(), CellStore::Rows, screen_.CellWidth(), screen_.CellHeight(), picture_);
  return picture_;
}

int WheelSteps::Take(QPoint angleDelta, QPoint pixelDelta, bool shift, int cellHeight) {
  if (!pixelDelta.isNull()) {
    pixels_ += pixelDelta.y() != 0 ? pixelDelta.y() : pixelDelta.x();
    const int rows = pixels_ / std::max(cellHeight, 1);
    pixels_ -= rows * std::max(cellHeight, 1);
    return rows;
  }
  // Some platforms turn a vertical wheel held with Shift into a horizontal one.
  angle_ += angleDelta.y() != 0 ? angleDelta.y() : angleDelta.x();
  const int perNotch = shift ? CellStore::Rows : RowsPerNotch;
  const int rows = angle_ * perNotch / 120;
  angle_ -= rows * 120 / perNotch;
  return rows;
}

}  // namespace quorvel
