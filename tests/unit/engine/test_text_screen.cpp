// SPDX-License-Identifier: MIT
// The text screen's four operations: cells, cursor clamping, blanking and scrolling boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>

#include "engine/text_screen.h"
#include "support/fakes.h"
#include "surface/palette.h"

namespace quorvel {
namespace {

// Runs the screen calls on a test terminal and checks the records they leave: the bytes in
// st.Screen, the cells in t.Text and, where colour matters, the rendered pixels. The fixture can
// fill the screen with one letter per row, so a row that moved, or a cell blanked by mistake,
// shows up as a wrong letter. Columns run from 1 to 80 and rows from 1 to 24. Colours come from
// the state at the time of the call, so tests set the attributes first.
class TextScreen : public ::testing::Test {
 protected:
  test::TestTerminal t;
  TerminalState& st = t.St;

  // Row r holds 80 copies of the letter 'a' + r - 1, drawn in colour index r % 8 on black.
  void FillRows() {
    // Drawing uses the current foreground, so FgIndex is changed per row and put back to 7 at the
    // end; blanks made later then carry text colour 15. Row 1 is 'a', row 24 is 'x'.
    for (int r = 1; r <= 24; ++r) {
      st.FgIndex = r % 8;
      for (int c = 1; c <= 80; ++c) DrawCell(st, c, r, static_cast<uint8_t>('a' + r - 1));
    }
    st.FgIndex = 7;
  }
  static std::string Letters(int row, int count = 80) { return std::string(count, static_cast<char>('a' + row - 1)); }
  // Top-left pixel of a cell: always background, whatever the glyph.
  uint32_t CellBackground(int col, int row) {
    return t.TextPixel((col - 1) * CellWidth(st), (row - 1) * CellHeight(st));
  }
  // True when some pixel of the cell has the colour: the glyph's ink for a text colour.
  bool CellHasPixel(int col, int row, uint32_t rgb) {
    const QImage& image = t.Render();
    for (int y = 0; y < CellHeight(st); ++y)
      for (int x = 0; x < CellWidth(st); ++x)
        if ((image.pixel((col - 1) * CellWidth(st) + x, (row - 1) * CellHeight(st) + y) & 0xFFFFFF) == rgb) return true;
    return false;
  }
};

// -1 means keep that coordinate; other out-of-range values go to the nearest edge, so -2 becomes
// column 1 and 81 becomes 80. With (-1,-1) the cursor stays at (40,12), yet CursorTouched must
// still be set.
TEST_F(TextScreen, MoveCursorClampsEachCoordinateAndAlwaysTouches) {
  struct Case {
    int32_t col, row, wantCol, wantRow;
  } cases[] = {
      {0, 30, 1, 24},           {-1, -1, 40, 12}, {INT_MAX, INT_MAX, 80, 24},
      {INT_MIN, INT_MIN, 1, 1}, {-2, 5, 1, 5},    {81, -1, 80, 12},
      {-1, 0, 40, 1},           {80, 24, 80, 24}, {1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    st.CurCol = 40;
    st.CurRow = 12;
    st.CursorTouched = false;
    MoveCursor(st, c.col, c.row);
    EXPECT_EQ(st.CurCol, c.wantCol) << c.col << "," << c.row;
    EXPECT_EQ(st.CurRow, c.wantRow) << c.col << "," << c.row;
    EXPECT_TRUE(st.CursorTouched);
  }
}

// Column 81, one past the edge, marks a wrap still to come. Passing -1 must leave it alone:
// clamping the kept column to 80 would lose the wrap.
TEST_F(TextScreen, MoveCursorKeepsThePendingWrapColumnWhenOnlyTheRowMoves) {
  st.CurCol = 81;
  MoveCursor(st, -1, 3);
  EXPECT_EQ(st.CurCol, 81);
  EXPECT_EQ(st.CurRow, 3);
}

TEST_F(TextScreen, DrawCellStoresTheByteAndLastCharButLeavesTheCursor) {
  st.CursorTouched = false;
  DrawCell(st, 80, 24, 0xDB);
  DrawCell(st, 1, 1, 'Q');
  EXPECT_EQ(st.Screen.Byte(1, 1), 'Q');
  EXPECT_EQ(st.Screen.Byte(80, 24), 0xDB);
  EXPECT_EQ(st.LastChar, 'Q');
  EXPECT_EQ(t.Text.At(80, 24).Ch, 0xDB);
  EXPECT_EQ(st.CurCol, 1);
  EXPECT_EQ(st.CurRow, 1);
  EXPECT_FALSE(st.CursorTouched);
}

struct ColourCase {
  bool reverse, faint;
  int32_t fg, bg;
  uint8_t wantText, wantBack;
};

// Reverse swaps the two indexes first; then the text index gains 8 unless Faint is set. So fg 2 on
// bg 4 reversed gives text 4 + 8 = 12 on 2, and 4 on 2 when faint. The background is not
// brightened, and the style bits pass through unchanged.
TEST_F(TextScreen, DrawCellChoosesTextAndBackgroundIndexes) {
  const ColourCase cases[] = {
      {false, false, 7, 0, 15, 0}, {false, true, 7, 0, 7, 0},  {true, false, 2, 4, 12, 2},
      {true, true, 2, 4, 4, 2},    {false, false, 1, 6, 9, 6}, {true, false, 0, 7, 15, 0},
  };
  for (const ColourCase& c : cases) {
    st.Reverse = c.reverse;
    st.Faint = c.faint;
    st.FgIndex = c.fg;
    st.BgIndex = c.bg;
    st.TextStyle = StyleBold | StyleUnderline;
    DrawCell(st, 5, 5, '#');
    EXPECT_EQ(t.Text.At(5, 5), (Cell{'#', c.wantText, c.wantBack, StyleBold | StyleUnderline}))
        << c.reverse << c.faint << c.fg << c.bg;
  }
}

TEST_F(TextScreen, DrawnCellPixelsShowTheChosenColours) {
  // Reverse, fg 2, bg 4: text (128,128,255) on (0,128,0); with Faint the text is (0,0,128).
  const ColourCase cases[] = {{true, false, 2, 4, 12, 2}, {true, true, 2, 4, 4, 2}, {false, false, 7, 0, 15, 0}};
  int col = 1;
  for (const ColourCase& c : cases) {
    st.Reverse = c.reverse;
    st.Faint = c.faint;
    st.FgIndex = c.fg;
    st.BgIndex = c.bg;
    // Each case takes two neighbouring cells, hence the step of 2 at the end. The background is
    // sampled in the '#' cell only; ink is looked for in both.
    DrawCell(st, col, 2, 0xDB);
    DrawCell(st, col + 1, 2, '#');
    EXPECT_EQ(CellBackground(col + 1, 2), Palette[c.wantBack]) << col;
    EXPECT_TRUE(CellHasPixel(col, 2, Palette[c.wantText])) << col;
    EXPECT_TRUE(CellHasPixel(col + 1, 2, Palette[c.wantText])) << col;
    col += 2;
  }
}

// Corners may come in either order and both belong to the box: (20,7)-(10,3) blanks columns 10 to
// 20 of rows 3 to 7, eleven columns by five rows.
TEST_F(TextScreen, ClearBoxTakesEitherCornerFirstAndBlanksEdgesIncluded) {
  struct Case {
    int32_t l, t, r, b;
    int firstCol, lastCol, firstRow, lastRow;
  } cases[] = {
      {80, 5, 1, 5, 1, 80, 5, 5},   {10, 3, 20, 7, 10, 20, 3, 7},     {20, 7, 10, 3, 10, 20, 3, 7},
      {1, 1, 80, 24, 1, 80, 1, 24}, {80, 24, 80, 24, 80, 80, 24, 24},
  };
  for (const Case& c : cases) {
    FillRows();
    st.BgIndex = 3;
    st.Reverse = true;  // erased cells never take the reversed background
    ClearBox(st, c.l, c.t, c.r, c.b);
    st.BgIndex = 0;
    st.Reverse = false;
    for (int row = 1; row <= 24; ++row) {
      std::string want = Letters(row);
      if (row >= c.firstRow && row <= c.lastRow)
        want.replace(c.firstCol - 1, c.lastCol - c.firstCol + 1, c.lastCol - c.firstCol + 1, ' ');
      ASSERT_EQ(t.Row(row), want) << c.l << "," << c.t << "," << c.r << "," << c.b << " row " << row;
    }
    // A blank is a space on the current background with no style; its text index is 7 + 8 = 15
    // because FillRows left FgIndex at 7.
    EXPECT_EQ(t.Text.At(c.firstCol, c.firstRow), (Cell{0x20, 15, 3, 0}));
    EXPECT_EQ(CellBackground(c.lastCol, c.lastRow), Palette[3]);
    if (c.firstCol > 1) {
      EXPECT_EQ(t.Text.At(c.firstCol - 1, c.firstRow).Ch, 'a' + c.firstRow - 1);
    }
  }
}

TEST_F(TextScreen, ClearBoxLeavesCursorAttributesAndTouchFlagAlone) {
  st.CurCol = 7;
  st.CurRow = 9;
  st.CursorTouched = false;
  st.FgIndex = 2;
  ClearBox(st, 1, 1, 80, 24);
  EXPECT_EQ(st.CurCol, 7);
  EXPECT_EQ(st.CurRow, 9);
  EXPECT_FALSE(st.CursorTouched);
  EXPECT_EQ(st.FgIndex, 2);
}

TEST_F(TextScreen, ScrollBoxWithAnInvalidDirectionOnlyShowsTheMessage) {
  for (int32_t dir : {0, 2, -2, INT_MAX, INT_MIN}) {
    FillRows();
    t.Dialogs.Messages.clear();
    const std::string before = st.Screen.Text();
    const uint32_t pixel = CellBackground(1, 24);
    ScrollBox(st, 1, 1, 80, 24, dir);
    EXPECT_EQ(st.Screen.Text(), before) << dir;
    EXPECT_EQ(t.Text.At(1, 1).Ch, 'a');
    EXPECT_EQ(CellBackground(1, 24), pixel);
    ASSERT_EQ(t.Dialogs.Messages.size(), 1u);
    EXPECT_EQ(t.Dialogs.Messages[0], "invalid scroll value (+1,-1 required)");
  }
}

TEST_F(TextScreen, ScrollBoxWithoutDialogsStillRefusesQuietly) {
  st.SysDialogs = nullptr;
  FillRows();
  ScrollBox(st, 1, 1, 80, 24, 0);
  EXPECT_EQ(t.Row(1), Letters(1));
}

// Expected row text after scrolling a box of the filled screen: each row of the box takes its
// neighbour's slice, the exposed row is blank.
std::string ScrolledRow(int row, int l, int tp, int r, int b, int dir) {
  // Direction 1 moves text up, so a row takes the letter of the row below it and the bottom row is
  // exposed; -1 is the mirror. For columns 10 to 20, rows 5 to 8 and direction 1, row 5 gets
  // eleven 'f' and row 8 eleven spaces. The exposed row is tested first, so no neighbour outside
  // the box is used.
  std::string want(80, static_cast<char>('a' + row - 1));
  if (row < tp || row > b) return want;
  const int exposed = dir == 1 ? b : tp;
  const char fill = row == exposed ? ' ' : static_cast<char>('a' + row + dir - 1);
  want.replace(l - 1, r - l + 1, r - l + 1, fill);
  return want;
}

TEST_F(TextScreen, ScrollBoxMovesTheBoxOneRowAndBlanksTheExposedRow) {
  struct Case {
    int32_t l, t, r, b, dir;
  } cases[] = {
      {1, 1, 80, 24, 1},  {1, 1, 80, 24, -1}, {1, 5, 80, 10, 1}, {1, 5, 80, 10, -1}, {10, 5, 20, 8, 1},
      {20, 8, 10, 5, -1}, {1, 3, 80, 3, 1},   {1, 3, 80, 3, -1}, {80, 1, 80, 24, 1}, {1, 24, 1, 23, -1},
  };
  for (const Case& c : cases) {
    FillRows();
    st.BgIndex = 5;
    ScrollBox(st, c.l, c.t, c.r, c.b, c.dir);
    const int l = std::min(c.l, c.r), r = std::max(c.l, c.r), tp = std::min(c.t, c.b), b = std::max(c.t, c.b);
    for (int row = 1; row <= 24; ++row) {
      const std::string want = ScrolledRow(row, l, tp, r, b, c.dir);
      ASSERT_EQ(t.Row(row), want) << c.l << "," << c.t << "," << c.r << "," << c.b << "," << c.dir << " row " << row;
      for (int col = 1; col <= 80; ++col) ASSERT_EQ(t.Text.At(col, row).Ch, static_cast<uint8_t>(want[col - 1]));
    }
    const int exposed = c.dir == 1 ? b : tp;
    EXPECT_EQ(t.Text.At(l, exposed).Bg, 5);
    EXPECT_EQ(CellBackground(r, exposed), Palette[5]);
  }
}

TEST_F(TextScreen, ScrolledCellsKeepTheirColours) {
  FillRows();
  ScrollBox(st, 1, 1, 80, 24, 1);
  EXPECT_EQ(t.Text.At(1, 1).Fg, 2 + 8);  // row 2's colour index 2, bright
  // Going back down does not bring row 1 back: its letters left the box with the first scroll.
  ScrollBox(st, 1, 1, 80, 24, -1);
  EXPECT_EQ(t.Text.At(1, 2).Fg, 2 + 8);
  EXPECT_EQ(t.Row(1), std::string(80, ' '));
}

// The callers keep to the screen; a stray box is cut to it and a stray cell is not drawn, so the
// store and the cell surface are never written outside their rows.
TEST_F(TextScreen, StrayCoordinatesStayInsideTheScreen) {
  FillRows();
  const std::string before = st.Screen.Text();
  for (auto [c, r] : {std::pair{0, 1}, {81, 1}, {1, 0}, {1, 25}, {INT_MIN, INT_MAX}}) DrawCell(st, c, r, '!');
  EXPECT_EQ(st.Screen.Text(), before);
  ClearBox(st, 81, 30, 200, 40);
  ScrollBox(st, -5, -9, 0, 0, 1);
  EXPECT_EQ(st.Screen.Text(), before);
  // Cut to columns 75 to 80 and rows 1 to 2, which leaves 74 letters and 6 spaces in row 1.
  ClearBox(st, 75, 0, 100, 2);
  EXPECT_EQ(t.Row(1), Letters(1, 74) + std::string(6, ' '));
  EXPECT_EQ(t.Row(3), Letters(3));
  // Cut to rows 20 to 24, so the exposed row is 24, not the bottom that was passed in.
  ScrollBox(st, 1, 20, INT_MAX, INT_MAX, 1);
  EXPECT_EQ(t.Row(20), Letters(21));
  EXPECT_EQ(t.Row(24), std::string(80, ' '));
  EXPECT_EQ(t.Text.At(1, 24).Ch, 0x20);
}

}  // namespace
}  // namespace quorvel
