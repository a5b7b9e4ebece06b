// The 80 x 24 text screen: cells in ScreenText and on the cell surface of the text layer.
#include "engine/text_screen.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/cell_canvas.h"
#include "platform/dialogs.h"

namespace quorvel {

namespace {

uint8_t* TextAt(TerminalState& st, int32_t col, int32_t row) {
  return st.ScreenText.data() + (row - 1) * ScreenCols + (col - 1);
}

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

void BlankText(TerminalState& st, int32_t left, int32_t right, int32_t row) {
  std::memset(TextAt(st, left, row), 0x20, static_cast<size_t>(right - left + 1));
}

}  // namespace

void DrawCell(TerminalState& st, int32_t col, int32_t row, uint8_t ch) {
  if (col < 1 || col > ScreenCols || row < 1 || row > ScreenRows) return;
  if (st.TextCanvas != nullptr) {
    const int32_t bright = st.Faint ? 0 : 8;
    const int32_t text = (st.Reverse ? st.BgIndex : st.FgIndex) + bright;
    const int32_t back = st.Reverse ? st.FgIndex : st.BgIndex;
    st.TextCanvas->DrawCell(col, row, ch, static_cast<uint8_t>(text & 15), static_cast<uint8_t>(back & 15),
                            st.TextStyle);
  }
  *TextAt(st, col, row) = ch;
  st.LastChar = ch;
}

void MoveCursor(TerminalState& st, int32_t col, int32_t row) {
  if (col != -1) st.CurCol = std::clamp(col, 1, ScreenCols);
  if (row != -1) st.CurRow = std::clamp(row, 1, ScreenRows);
  st.Cursor.Tag = 1;
}

void ClearBox(TerminalState& st, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!FitBox(left, top, right, bottom)) return;
  if (st.TextCanvas != nullptr) st.TextCanvas->FillBox(left, top, right, bottom, static_cast<uint8_t>(st.BgIndex & 15));
  for (int32_t row = top; row <= bottom; ++row) BlankText(st, left, right, row);
}

void ScrollBox(TerminalState& st, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t dir) {
  if (dir != 1 && dir != -1) {
    if (st.SysDialogs != nullptr) st.SysDialogs->ShowMessage("invalid scroll value (+1,-1 required)");
    return;
  }
  if (!FitBox(left, top, right, bottom)) return;
  if (st.TextCanvas != nullptr)
    st.TextCanvas->ScrollBox(left, top, right, bottom, dir, static_cast<uint8_t>(st.BgIndex & 15));
  const size_t width = static_cast<size_t>(right - left + 1);
  if (dir == 1 && left == 1 && right == ScreenCols && top == 1 && bottom == ScreenRows) {
    st.ScreenText.ScrollUp();  // line feed and wrap at the bottom: the common case by far
    return;
  }
  if (left == 1 && right == ScreenCols && top < bottom) {
    // Whole rows lie back to back in the store: one move.
    const size_t bytes = static_cast<size_t>(bottom - top) * ScreenCols;
    if (dir == 1) std::memmove(TextAt(st, 1, top), TextAt(st, 1, top + 1), bytes);
    else std::memmove(TextAt(st, 1, top + 1), TextAt(st, 1, top), bytes);
  } else if (dir == 1) {
    for (int32_t r = top; r < bottom; ++r) std::memmove(TextAt(st, left, r), TextAt(st, left, r + 1), width);
  } else {
    for (int32_t r = bottom; r > top; --r) std::memmove(TextAt(st, left, r), TextAt(st, left, r - 1), width);
  }
  BlankText(st, left, right, dir == 1 ? bottom : top);
}

}  // namespace quorvel
