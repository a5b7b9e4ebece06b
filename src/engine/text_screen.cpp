// SPDX-License-Identifier: MIT
// The 80 x 24 text screen, drawn into the state's one cell store.
#include "engine/text_screen.h"

#include <algorithm>
#include <utility>

#include "platform/dialogs.h"

namespace quorvel {

namespace {

// Orders the corners and cuts the box to the screen; false when nothing of it is on the screen.
// The callers keep to the screen already; this only guards the store against a stray box.
bool FitBox(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (right < 1 || left > ScreenCols || bottom < 1 || top > ScreenRows) return false;
  left = std::max(left, 1);
  top = std::max(top, 1);
  right = std::min(right, ScreenCols);
  bottom = std::min(bottom, ScreenRows);
  return true;
}

}  // namespace

void DrawCell(TerminalState& st, int32_t col, int32_t row, uint8_t ch) {
  if (col < 1 || col > ScreenCols || row < 1 || row > ScreenRows) return;
  const int32_t bright = st.Faint ? 0 : 8;
  const int32_t text = (st.Reverse ? st.BgIndex : st.FgIndex) + bright;
  const int32_t back = st.Reverse ? st.FgIndex : st.BgIndex;
  st.Screen.PutGlyph(col, row, ch, static_cast<uint8_t>(text & 15), static_cast<uint8_t>(back & 15), st.TextStyle);
  st.LastChar = ch;
}

void MoveCursor(TerminalState& st, int32_t col, int32_t row) {
  if (col != -1) st.CurCol = std::clamp(col, 1, ScreenCols);
  if (row != -1) st.CurRow = std::clamp(row, 1, ScreenRows);
  st.CursorTouched = true;
}

void ClearBox(TerminalState& st, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!FitBox(left, top, right, bottom)) return;
  st.Screen.EraseBox(left, top, right, bottom, static_cast<uint8_t>(st.BgIndex & 15));
}

void ScrollBox(TerminalState& st, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t dir) {
  if (dir != 1 && dir != -1) {
    if (st.SysDialogs != nullptr) st.SysDialogs->ShowMessage("invalid scroll value (+1,-1 required)");
    return;
  }
  if (!FitBox(left, top, right, bottom)) return;
  st.Screen.ScrollBox(left, top, right, bottom, dir, static_cast<uint8_t>(st.BgIndex & 15));
}

}  // namespace quorvel
