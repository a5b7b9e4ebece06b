// SPDX-License-Identifier: MIT
// The escape stage: its state machine, the parameter routines and every sequence it knows.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/char_output.h"
#include "engine/esc_interpreter.h"
#include "engine/text_screen.h"
#include "support/fakes.h"
#include "surface/palette.h"

namespace quorvel {
namespace {

// Sends bytes through EscFilter, which holds back an open sequence, swallows it when it passes and
// returns the whole of it as text when it fails. Most tests look only at this stage: they compare
// the released text, the report in the command list and the state the sequence changed, such as
// cursor, attributes, scroll region or cells. The parameter routines are also called directly,
// since the sequences depend on their rules for blank, zero and oversized fields. Printing through
// EmitChar comes in only where drawn colours are checked.
const std::string E = "\x1b";

class EscStage : public ::testing::Test {
 protected:
  test::TestTerminal t;
  TerminalState& st = t.St;

  // Bytes through the escape stage alone; what it released, in order.
  std::string Run(const std::string& bytes) {
    std::string out;
    for (unsigned char b : bytes) {
      out += EscFilter(st, b);
      // EscActive and EscBuffer must agree after every byte: a sequence is open exactly while
      // bytes are held.
      EXPECT_EQ(st.EscActive, !st.EscBuffer.empty()) << "after byte " << int(b);
    }
    return out;
  }
  void At(int col, int row) {
    // Writes the state directly, so column 81 can be set and CursorTouched stays as it was.
    st.CurCol = col;
    st.CurRow = row;
  }
  // Row r of the screen holds 80 copies of 'a' + r - 1.
  void LetterRows() {
    // Row 1 is all a and row 24 all x, so a moved row can be told by its letter.
    for (int r = 1; r <= 24; ++r)
      for (int c = 1; c <= 80; ++c) st.Screen.PutGlyph(c, r, static_cast<uint8_t>('a' + r - 1), 15, 0, 0);
  }
  // The list must already hold a line, so call this only after a sequence has ended with the
  // command window visible.
  const std::string& LastLine() { return t.Commands.Lines.back(); }
};

// A text that is not empty has one field more than it has semicolons, so ";" counts 2 and ";;;"
// counts 4. A byte other than a digit or a semicolon makes the result -1.
TEST(EscParams, CountParams) {
  struct Case {
    const char* text;
    int32_t want;
  } cases[] = {
      {"", 0}, {"5", 1}, {"5;", 2}, {";", 2}, {"1;2;3", 3}, {";;;", 4}, {"1a", -1}, {"?", -1}, {" 1", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(CountParams(c.text), c.want) << c.text;
}

// Fields count from 1. A blank field and a field past the end both give 0, so a caller that needs
// to know how many there are must ask CountParams. A value above INT_MAX gives -1, but only when
// that field is the one asked for: "1;99999999999" still yields 1 for field 1.
TEST(EscParams, NthParam) {
  struct Case {
    const char* text;
    int32_t n, want;
  } cases[] = {
      {"5;10", 2, 10},
      {";5", 1, 0},
      {";5", 2, 5},
      {"5;", 2, 0},
      {"1;2", 5, 0},
      {"", 1, 0},
      {"007", 1, 7},
      {"2147483647", 1, INT_MAX},
      {"2147483648", 1, -1},
      {"1;99999999999", 1, 1},
      {"1;99999999999", 2, -1},
      {"4;;6", 3, 6},
  };
  for (const Case& c : cases) EXPECT_EQ(NthParam(c.text, c.n), c.want) << c.text << " #" << c.n;
}

// Takes a single number with no semicolon, and blank text counts as 0. Overflow is judged by value
// and not by length: a thousand zeros before a 5 are fine.
TEST(EscParams, ParseCount) {
  struct Case {
    std::string text;
    bool ok;
    int32_t want;
  } cases[] = {
      {"", true, 0},
      {"42", true, 42},
      {"2147483647", true, INT_MAX},
      {std::string(1000, '0') + "5", true, 5},
      {"2147483648", false, -7},
      {std::string(1000, '9'), false, -7},
      {"1;2", false, -7},
      {";", false, -7},
      {"12;", false, -7},
  };
  for (const Case& c : cases) {
    // The preset -7 shows that a failed parse leaves the output variable untouched.
    int32_t value = -7;
    EXPECT_EQ(ParseCount(c.text, value), c.ok) << c.text.substr(0, 20);
    EXPECT_EQ(value, c.want) << c.text.substr(0, 20);
  }
}

// A failing byte ends the sequence at once. In "[?25l" the failure comes at the question mark, so
// the report stops there and "25l" follows as plain text. An ESC inside an open sequence is such a
// failing byte and does not open a new one: after "[1" and ESC, the "[2J" is released as text and
// erases nothing.
TEST_F(EscStage, StateMachineReleasesAndReports) {
  struct Case {
    std::string input, released, buffer, line;  // line "" = none listed
  } cases[] = {
      {"a", "a", "", ""},
      {E, "", E, ""},
      {E + "[", "", E + "[", ""},
      {E + "[12;", "", E + "[12;", ""},
      {E + "[2J", "", "", "000001  PASS: <ESC>[2J"},
      {E + "7", "", "", "000001  PASS: <ESC>7"},
      {E + "(", E + "(", "", "000001  FAIL: <ESC>("},
      {E + E, E + E, "", "000001  FAIL: <ESC>" + E},
      {E + "[" + E, E + "[" + E, "", "000001  FAIL: <ESC>[" + E},
      {E + "[1" + E, E + "[1" + E, "", "000001  FAIL: <ESC>[1" + E},
      {E + "[?25l", E + "[?25l", "", "000001  FAIL: <ESC>[?"},
      {E + "[z", E + "[z", "", "000001  FAIL: <ESC>[z"},
      {E + "[" + std::string(1, '\0'), E + "[" + std::string(1, '\0'), "",
       "000001  FAIL: <ESC>[" + std::string(1, '\0')},
      {E + "[1" + E + "[2J", E + "[1" + E + "[2J", "", "000001  FAIL: <ESC>[1" + E},
      {E + "[5;10;1H", E + "[5;10;1H", "", "000001  FAIL: <ESC>[5;10;1H"},
      {E + "[5r", E + "[5r", "", "000001  FAIL: <ESC>[5r"},
      {E + "[1;2A", E + "[1;2A", "", "000001  FAIL: <ESC>[1;2A"},
      {E + "[3J", E + "[3J", "", "000001  FAIL: <ESC>[3J"},
      {E + "[38;5;196m", "", "", "000001  PASS: <ESC>[38;5;196m"},
      {"x" + E + "D" + "y", "xy", "", "000001  PASS: <ESC>D"},
  };
  for (const Case& c : cases) {
    test::TestTerminal fresh;
    std::string out;
    for (unsigned char b : c.input) out += EscFilter(fresh.St, b);
    EXPECT_EQ(out, c.released) << c.input;
    EXPECT_EQ(fresh.St.EscBuffer, c.buffer) << c.input;
    EXPECT_EQ(fresh.St.EscActive, !c.buffer.empty()) << c.input;
    if (c.line.empty()) {
      EXPECT_TRUE(fresh.Commands.Lines.empty()) << c.input;
    } else {
      // Asserted rather than expected, because the next line indexes the list.
      ASSERT_EQ(fresh.Commands.Lines.size(), 1u) << c.input;
      EXPECT_EQ(fresh.Commands.Lines[0], c.line) << c.input;
    }
  }
}

TEST_F(EscStage, HiddenCommandWindowChangesNothingButTheList) {
  t.Commands.Visible = false;
  LetterRows();
  // The erase still takes effect and the failed sequence is still released, though neither is
  // listed or counted.
  EXPECT_EQ(Run(E + "[2J" + E + "("), E + "(");
  EXPECT_EQ(t.RowTrimmed(1), "");
  EXPECT_TRUE(t.Commands.Lines.empty());
  EXPECT_EQ(st.CommandCount, 0);
}

TEST_F(EscStage, PassStampsLastPassTickAndFailDoesNot) {
  t.Clock.Now = 5000;
  Run(E + "[H");
  EXPECT_EQ(st.LastPassTick, 5000u);
  t.Clock.Now = 6000;
  // Two failures, one at the final byte of a bracket sequence and one right after the ESC, leave
  // the stamp at 5000.
  Run(E + "[9z" + E + "x");
  EXPECT_EQ(st.LastPassTick, 5000u);
}

struct MoveCase {
  std::string params;  // between "[" and the final byte, final included
  int col, row;        // cursor before
  int wantCol, wantRow;
  bool pass;
};

// A missing or zero count moves by 1. Huge counts must saturate: row 12 plus 2147483647 would
// overflow an int32. From column 81, A keeps the pending wrap, while C and D both end at 80, C by
// clamping and D by plain subtraction. H and f take the row first, so "5;10H" is column 10 of row
// 5, and they refuse a third field even when it is blank.
TEST_F(EscStage, CursorMovesClampToTheScreen) {
  const std::string big = "2147483647";
  const MoveCase cases[] = {
      {"A", 40, 12, 40, 11, true},
      {"0A", 40, 12, 40, 11, true},
      {"5A", 40, 12, 40, 7, true},
      {"99A", 40, 5, 40, 1, true},
      {"13A", 40, 12, 40, 1, true},
      {big + "A", 40, 12, 40, 1, true},
      {"B", 40, 12, 40, 13, true},
      {big + "B", 40, 12, 40, 24, true},
      {"C", 40, 12, 41, 12, true},
      {"000000003C", 40, 12, 43, 12, true},
      {big + "C", 40, 12, 80, 12, true},
      {"D", 40, 12, 39, 12, true},
      {"39D", 40, 12, 1, 12, true},
      {"41D", 40, 12, 1, 12, true},
      {big + "D", 40, 12, 1, 12, true},
      {"A", 81, 12, 81, 11, true},
      {"C", 81, 12, 80, 12, true},
      {"D", 81, 12, 80, 12, true},
      {"2147483648A", 40, 12, 40, 12, false},
      {std::string(1000, '7') + "B", 40, 12, 40, 12, false},
      {"1;2A", 40, 12, 40, 12, false},
      {";C", 40, 12, 40, 12, false},
      {"H", 40, 12, 1, 1, true},
      {";H", 40, 12, 1, 1, true},
      {"5H", 40, 12, 1, 5, true},
      {"5;10H", 40, 12, 10, 5, true},
      {";10H", 40, 12, 10, 1, true},
      {"0;0H", 40, 12, 1, 1, true},
      {"99;99H", 40, 12, 80, 24, true},
      {big + ";" + big + "f", 40, 12, 80, 24, true},
      {"5;10f", 40, 12, 10, 5, true},
      {"5;10;1H", 40, 12, 40, 12, false},
      {";;H", 40, 12, 40, 12, false},
      {"2147483648H", 40, 12, 40, 12, false},
      {"1;2147483648f", 40, 12, 40, 12, false},
  };
  for (const MoveCase& c : cases) {
    At(c.col, c.row);
    st.CursorTouched = false;
    const std::string seq = E + "[" + c.params;
    EXPECT_EQ(Run(seq), c.pass ? "" : seq) << c.params.substr(0, 20);
    EXPECT_EQ(st.CurCol, c.wantCol) << c.params.substr(0, 20);
    EXPECT_EQ(st.CurRow, c.wantRow) << c.params.substr(0, 20);
    // The flag follows the verdict, not the distance: a pass sets it even if the position ends up
    // the same, and a failure must leave it clear.
    EXPECT_EQ(st.CursorTouched, c.pass) << c.params.substr(0, 20);
    // The verdict starts at offset 8, after six digits and two spaces.
    EXPECT_EQ(LastLine().substr(8, 4), c.pass ? "PASS" : "FAIL");
  }
}

// Screen cells counted from 1, with both corners included.
struct Box {
  int l, t, r, b;
};

struct EraseCase {
  std::string params;
  int col, row;
  std::vector<Box> blank;  // cells expected blank afterwards; empty with pass false = untouched
  bool pass;
};

// Reverse is switched on to show that erased cells take BgIndex as it stands, without the swap
// that reversed text gets. At column 81 the erase treats the cursor as being on column 80, yet the
// cursor itself keeps 81, so the pending wrap survives.
TEST_F(EscStage, EraseBlanksItsBoxesInTheBackgroundColour) {
  const EraseCase cases[] = {
      {"J", 10, 5, {{10, 5, 80, 5}, {1, 6, 80, 24}}, true},
      {"0J", 10, 24, {{10, 24, 80, 24}}, true},
      {"1J", 10, 5, {{1, 1, 80, 4}, {1, 5, 10, 5}}, true},
      {"1J", 10, 1, {{1, 1, 10, 1}}, true},
      {"2J", 10, 5, {{1, 1, 80, 24}}, true},
      {"K", 10, 5, {{10, 5, 80, 5}}, true},
      {"1K", 10, 5, {{1, 5, 10, 5}}, true},
      {"2K", 10, 5, {{1, 5, 80, 5}}, true},
      // At the pending-wrap position the cursor's cell is column 80.
      {"K", 81, 5, {{80, 5, 80, 5}}, true},
      {"1K", 81, 5, {{1, 5, 80, 5}}, true},
      {"J", 81, 5, {{80, 5, 80, 5}, {1, 6, 80, 24}}, true},
      {"1J", 81, 5, {{1, 1, 80, 5}}, true},
      {"3J", 10, 5, {}, false},
      {"3K", 10, 5, {}, false},
      {"2147483648K", 10, 5, {}, false},
      {"1;2K", 10, 5, {}, false},
  };
  for (const EraseCase& c : cases) {
    // The screen is refilled each time because the case before has blanked part of it.
    LetterRows();
    At(c.col, c.row);
    st.BgIndex = 6;
    st.Reverse = true;
    const std::string seq = E + "[" + c.params;
    EXPECT_EQ(Run(seq), c.pass ? "" : seq) << c.params << " at " << c.col;
    for (int row = 1; row <= 24; ++row) {
      for (int col = 1; col <= 80; ++col) {
        bool blank = false;
        for (const Box& b : c.blank) blank |= col >= b.l && col <= b.r && row >= b.t && row <= b.b;
        // Cells outside the boxes are checked as well, so an erase that reaches too far fails
        // here.
        const uint8_t want = blank ? ' ' : static_cast<uint8_t>('a' + row - 1);
        ASSERT_EQ(st.Screen.Byte(col, row), want) << c.params << " at " << c.col << ": " << col << "," << row;
        if (blank) {
          ASSERT_EQ(t.Text.At(col, row).Bg, 6);
        }
      }
    }
    // 2J alone sends the cursor home; the other erases leave it in place.
    const bool homes = c.params == "2J";
    EXPECT_EQ(st.CurCol, homes ? 1 : c.col) << c.params;
    EXPECT_EQ(st.CurRow, homes ? 1 : c.row) << c.params;
    EXPECT_TRUE(st.Reverse);
    EXPECT_EQ(st.BgIndex, 6);
  }
}

// Gathers the drawing attributes into one value so that a single comparison covers them; the
// defaulted operator== compares member by member.
struct Attrs {
  int32_t fg, bg;
  uint8_t style;
  bool faint, reverse;
  bool operator==(const Attrs&) const = default;
};
Attrs AttrsOf(const TerminalState& st) { return {st.FgIndex, st.BgIndex, st.TextStyle, st.Faint, st.Reverse}; }

// Parameters act from left to right and a blank one is 0, a full reset. So "1;;4m" sets bold,
// clears it and ends with underline alone, and a trailing semicolon undoes the whole list. Codes
// such as 38, 5 and 196 pass without changing anything. An oversized number fails the sequence
// before any parameter acts: "1;2147483648m" does not leave bold set.
TEST_F(EscStage, SelectGraphicRenditionActsInOrder) {
  const Attrs start{7, 0, 0, false, false};
  struct Case {
    std::string params;
    Attrs want;
    bool pass;
  } cases[] = {
      {"1;2;4;7;31;42m", {1, 2, StyleBold | StyleUnderline, true, true}, true},
      {"1;2;4;7;31;42;m", start, true},
      {"1;2;4;7;31;42m" + E + "[m", start, true},
      {"1;;4m", {7, 0, StyleUnderline, false, false}, true},
      {"38;5;196m", start, true},
      {"31;44m", {1, 4, 0, false, false}, true},
      {"30;47;2;7m", {0, 7, 0, true, true}, true},
      {"0;1m", {7, 0, StyleBold, false, false}, true},
      {"39;49;8;29;38;48;50m", start, true},
      {"2147483647m", start, true},
      {"1;2147483648m", start, false},
      {"2147483648;1m", start, false},
  };
  for (const Case& c : cases) {
    test::TestTerminal fresh;
    std::string out;
    const std::string seq = E + "[" + c.params;
    for (unsigned char b : seq) out += EscFilter(fresh.St, b);
    EXPECT_EQ(AttrsOf(fresh.St), c.want) << c.params;
    EXPECT_EQ(out.empty(), c.pass) << c.params;
  }
}

// Normal text takes its palette index plus 8, faint text the index itself, and the background is
// never brightened. Reverse swaps the two indexes before that step: "7;32;44m" puts 4 in the text
// role, drawn as 12, on background 2.
TEST_F(EscStage, AttributesShowInTheCellsDrawnAfterwards) {
  struct Case {
    std::string params;
    uint32_t text, back;
  } cases[] = {
      {"31;44m", Palette[9], Palette[4]},    {"2;31;44m", Palette[1], Palette[4]},
      {"7;32;44m", Palette[12], Palette[2]}, {"2;7;32;44m", Palette[4], Palette[2]},
      {"m", Palette[15], Palette[0]},
  };
  int col = 1;
  for (const Case& c : cases) {
    // The reset in front keeps attributes of the previous case from adding up.
    Run(E + "[0m" + E + "[" + c.params);
    At(col, 3);
    EmitChar(st, '#');
    EmitChar(st, 0xDB);
    const QImage& image = t.Render();
    const int x0 = (col - 1) * CellWidth(st), y0 = 2 * CellHeight(st);
    // The mask drops the alpha byte, leaving the colour in the form the palette uses. The top left
    // pixel of the first cell must show background.
    EXPECT_EQ(image.pixel(x0, y0) & 0xFFFFFF, c.back) << c.params;
    bool ink = false;
    for (int y = 0; y < CellHeight(st); ++y)
      for (int x = 0; x < 2 * CellWidth(st); ++x) ink |= (image.pixel(x0 + x, y0 + y) & 0xFFFFFF) == c.text;
    EXPECT_TRUE(ink) << c.params;
    // Each case draws two cells, so the next one starts two columns on.
    col += 2;
  }
  Run(E + "[7;33;45m" + E + "[K");  // erased cells take the plain background, never the reversed one
  EXPECT_EQ(t.TextPixel(79 * CellWidth(st), 2 * CellHeight(st)), Palette[5]);
}

// The sequence takes no field or exactly two. A zero or blank field selects the default for its
// side, and so does a bottom past row 24. A top that is not above the bottom resets both sides, as
// "10;5r" and "5;5r" show. A top below the screen is stored as given, so the code that scrolls has
// to deal with it.
TEST_F(EscStage, ScrollRegionFields) {
  const int32_t dt = RegionTopDefault, db = RegionBottomDefault;
  struct Case {
    std::string params;
    int32_t top, bottom;
    bool pass;
  } cases[] = {
      {"r", dt, db, true},
      {"10;5r", dt, db, true},
      {"0;0r", dt, db, true},
      {"0;20r", dt, 20, true},
      {";20r", dt, 20, true},
      {"5;10r", 5, 10, true},
      {"5;30r", 5, db, true},
      {"30;40r", 30, db, true},
      {"23;24r", 23, 24, true},
      {"5;5r", dt, db, true},
      {"5r", 3, 9, false},
      {"1;2;3r", 3, 9, false},
      {"2147483648;5r", 3, 9, false},
      {"1;2147483648r", 3, 9, false},
  };
  for (const Case& c : cases) {
    // 3 and 9 differ from the defaults, so a rejected sequence, which must change nothing, can be
    // told from a reset.
    st.ScrollTop = 3;
    st.ScrollBottom = 9;
    At(17, 8);
    st.CursorTouched = false;
    EXPECT_EQ(Run(E + "[" + c.params).empty(), c.pass) << c.params;
    EXPECT_EQ(st.ScrollTop, c.top) << c.params;
    EXPECT_EQ(st.ScrollBottom, c.bottom) << c.params;
    // Setting a region neither moves the cursor nor marks it as touched.
    EXPECT_EQ(st.CurCol, 17);
    EXPECT_EQ(st.CurRow, 8);
    EXPECT_FALSE(st.CursorTouched);
  }
}

// With dir 1 the rows move up and the bottom one is exposed; with -1 they move down and the top
// one is.
struct IndexCase {
  const char* name;
  std::string region;  // "r" parameters set first, "" = none
  int col, row;
  char second;  // D, E or M
  int wantCol, wantRow;
  int scrollTop, scrollBottom, dir;  // the rows expected to move; dir 0 = nothing moves
};

// D and E scroll once the cursor is on the region's bottom row or anywhere below it, and M on the
// top row or anywhere above it. The cursor's row then stays put although it may lie outside the
// region: D on row 15 with region 5 to 10 scrolls those six rows and stays on 15. Otherwise the
// cursor moves one row and nothing scrolls. E also goes to column 1.
TEST_F(EscStage, IndexSequencesUseTheRegion) {
  const IndexCase cases[] = {
      {"D on row 24", "", 7, 24, 'D', 7, 24, 1, 24, 1},
      {"M on row 1", "", 7, 1, 'M', 7, 1, 1, 24, -1},
      {"D mid screen", "", 7, 12, 'D', 7, 13, 0, 0, 0},
      {"M mid screen", "", 7, 12, 'M', 7, 11, 0, 0, 0},
      {"D at region bottom", "5;10", 7, 10, 'D', 7, 10, 5, 10, 1},
      {"D below region", "5;10", 7, 15, 'D', 7, 15, 5, 10, 1},
      {"D above region", "5;10", 7, 3, 'D', 7, 4, 0, 0, 0},
      {"M at region top", "5;10", 7, 5, 'M', 7, 5, 5, 10, -1},
      {"M above region", "5;10", 7, 3, 'M', 7, 3, 5, 10, -1},
      {"M inside region", "5;10", 7, 7, 'M', 7, 6, 0, 0, 0},
      {"E at region bottom", "5;10", 40, 10, 'E', 1, 10, 5, 10, 1},
      {"E mid screen at 81", "", 81, 12, 'E', 1, 13, 0, 0, 0},
      {"D with bottom only", "0;20", 7, 20, 'D', 7, 20, 1, 20, 1},
      {"D with top only", "5;30", 7, 24, 'D', 7, 24, 5, 24, 1},
      {"D on a one-row region", "24;30", 7, 24, 'D', 7, 24, 24, 24, 1},
      {"M under a one-row region", "24;30", 7, 23, 'M', 7, 23, 24, 24, -1},
      // A region entirely below the screen counts as none.
      {"D with top below 24", "30;40", 7, 24, 'D', 7, 24, 1, 24, 1},
      {"M with top below 24", "30;40", 7, 1, 'M', 7, 1, 1, 24, -1},
      {"M on row 24, top below 24", "30;40", 7, 24, 'M', 7, 23, 0, 0, 0},
  };
  for (const IndexCase& c : cases) {
    test::TestTerminal fresh;
    TerminalState& s = fresh.St;
    for (int r = 1; r <= 24; ++r)
      for (int c = 1; c <= 80; ++c) s.Screen.PutGlyph(c, r, static_cast<uint8_t>('a' + r - 1), 15, 0, 0);
    // An empty region sends a bare "[r", which selects the defaults. This comes before the cursor
    // is placed and the flag is cleared.
    for (unsigned char b : E + "[" + c.region + "r") ASSERT_EQ(EscFilter(s, b), "") << c.name;
    s.CursorTouched = false;
    s.CurCol = c.col;
    s.CurRow = c.row;
    for (unsigned char b : E + c.second) ASSERT_EQ(EscFilter(s, b), "") << c.name;
    EXPECT_EQ(s.CurCol, c.wantCol) << c.name;
    EXPECT_EQ(s.CurRow, c.wantRow) << c.name;
    // Index moves leave the flag clear, unlike the bracketed cursor moves.
    EXPECT_FALSE(s.CursorTouched) << c.name;
    for (int row = 1; row <= 24; ++row) {
      char want = static_cast<char>('a' + row - 1);
      if (c.dir != 0 && row >= c.scrollTop && row <= c.scrollBottom) {
        const int exposed = c.dir == 1 ? c.scrollBottom : c.scrollTop;
        // A moved row shows its neighbour's letter: for D with region 5 to 10, row 5 shows f,
        // which was on row 6, and row 10 is blank.
        want = row == exposed ? ' ' : static_cast<char>('a' + row + c.dir - 1);
      }
      EXPECT_EQ(fresh.Row(row), std::string(80, want)) << c.name << " row " << row;
    }
  }
}

TEST_F(EscStage, SaveAndRestorePosition) {
  At(30, 9);
  st.CursorTouched = false;
  Run(E + "8");  // nothing saved: passes, stays
  EXPECT_EQ(st.CurCol, 30);
  EXPECT_FALSE(st.CursorTouched);
  EXPECT_EQ(LastLine(), "000001  PASS: <ESC>8");
  st.FgIndex = 3;
  Run(E + "7" + E + "[31m" + E + "[H" + E + "8");
  EXPECT_EQ(st.CurCol, 30);
  EXPECT_EQ(st.CurRow, 9);
  EXPECT_EQ(st.FgIndex, 1);  // attributes are not saved
  At(81, 4);
  Run(E + "7" + E + "[H" + E + "8");
  EXPECT_EQ(st.CurCol, 80);  // restored through MoveCursor, which clamps
  EXPECT_EQ(st.CurRow, 4);
}

// A final byte that makes the sequence EscBufferLimit long still ends it; a parameter byte that
// would do so fails it, the whole sequence goes on as text, and what follows is text again.
TEST_F(EscStage, SequencesAreBoundedLikeGraphicsCommands) {
  // Two bytes of introducer, EscBufferLimit - 4 zeros and "2A" add up to exactly EscBufferLimit.
  // The zeros do not change the value, so the cursor goes up two rows, from 9 to 7.
  const std::string longest = E + "[" + std::string(EscBufferLimit - 4, '0') + "2A";
  At(5, 9);
  EXPECT_EQ(Run(longest), "");
  EXPECT_EQ(st.CurRow, 7);
  EXPECT_EQ(LastLine().substr(8, 11), "PASS: <ESC>");

  // The same total length, but its last byte is still a parameter.
  const std::string tooLong = E + "[" + std::string(EscBufferLimit - 2, '7');
  EXPECT_EQ(Run(tooLong), tooLong);
  // The tag stands for the ESC, so the reported text starts at the second byte.
  EXPECT_EQ(LastLine(), "000002  FAIL: <ESC>" + tooLong.substr(1));
  EXPECT_FALSE(st.EscActive);
  EXPECT_LE(st.EscBuffer.capacity(), 4096u);  // the grown buffer is given back
  EXPECT_EQ(Run("7A"), "7A");
  EXPECT_EQ(st.CurRow, 7);
}

// However long the stream that never ends its sequence, every byte comes back, in order, and
// the stage never holds more than the bound.
TEST_F(EscStage, AnEndlessSequenceIsReleasedWholeInBoundedPieces) {
  // Bold is set first because an "m" that ended a sequence with blank fields would clear it.
  st.TextStyle = StyleBold;
  const std::string stream = E + "[" + std::string(1000000, ';') + "m";
  std::string out;
  for (unsigned char b : stream) {
    out += EscFilter(st, b);
    // Strictly below the limit: the byte that would reach it either ends the sequence or fails it,
    // and both empty the buffer.
    ASSERT_LT(st.EscBuffer.size(), EscBufferLimit);
  }
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of a million bytes.
  EXPECT_TRUE(out == stream);
  EXPECT_EQ(st.TextStyle, StyleBold);  // the m came as text, not as the end of a sequence
}

}  // namespace
}  // namespace quorvel
