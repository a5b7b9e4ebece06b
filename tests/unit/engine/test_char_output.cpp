// SPDX-License-Identifier: MIT
// Character output: printable bytes with deferred wrap, control bytes, the log tap.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/char_output.h"
#include "support/fakes.h"

namespace quorvel {
namespace {

// Feeds bytes to EmitChar one at a time and checks what they leave behind: the cursor, the cells,
// the tones, the reply queue and the log file. The fixture owns a fake terminal and its helpers
// write to that terminal's state directly, so At can place the cursor before Emit sends the bytes.
// Column 81 is a legal cursor value here: the row is full and its wrap is still pending. A log
// test calls StartLog before Emit and LogOnDisk last, because closing the file is what brings its
// bytes to the disk map.
class CharOutput : public ::testing::Test {
 protected:
  test::TestTerminal t;
  TerminalState& st = t.St;

  void Emit(const std::string& bytes) {
    // The loop variable is unsigned so that bytes from 0x80 up arrive as 128 to 255 instead of as
    // negative values.
    for (unsigned char b : bytes) EmitChar(st, b);
  }
  void At(int col, int row) {
    st.CurCol = col;
    st.CurRow = row;
  }
  // Starts a log whose bytes land in Files.Disk["log"] once the file is closed.
  void StartLog() {
    st.LogFile = t.Files.Create("log");
    st.Logging = true;
  }
  std::string LogOnDisk() {
    if (st.LogFile) st.LogFile->Close();
    return t.Files.Disk["log"];
  }
};

struct ScreenCase {
  const char* name;
  int col, row;          // cursor before
  std::string input;     // bytes given to EmitChar
  int wantCol, wantRow;  // cursor after
  // Expected rows (trimmed): {row, text}.
  std::vector<std::pair<int, std::string>> rows;
};

std::string Xs(int n) { return std::string(n, 'x'); }

TEST_F(CharOutput, CursorAndCellsFollowTheByteTable) {
  // In "LF at 81 keeps the wrap" the LF moves the cursor from column 81 of row 1 to column 81 of
  // row 2; y then wraps to row 3 before it is drawn, which leaves row 2 empty. Tab stops are eight
  // columns apart from 9 on, so a tab from 75 runs to 81, and the next tab first wraps and then
  // moves to column 9.
  const ScreenCase cases[] = {
      {"80 bytes fill the row", 1, 1, Xs(80), 81, 1, {{1, Xs(80)}, {2, ""}}},
      {"81st byte wraps", 1, 1, Xs(80) + "y", 2, 2, {{1, Xs(80)}, {2, "y"}}},
      {"wrap on row 24 scrolls", 1, 24, Xs(80) + "y", 2, 24, {{23, Xs(80)}, {24, "y"}}},
      {"LF at 81 keeps the wrap", 1, 1, Xs(80) + "\ny", 2, 3, {{1, Xs(80)}, {2, ""}, {3, "y"}}},
      {"CR at 81 stays on the row", 1, 1, Xs(80) + "\ry", 2, 1, {{1, "y" + Xs(79)}}},
      {"BS at 81 goes to 80", 1, 1, Xs(80) + "\by", 81, 1, {{1, Xs(79) + "y"}}},
      {"BS in column 1 stays", 1, 3, "\b\bz", 2, 3, {{3, "z"}}},
      {"BS erases nothing", 1, 1, "ab\b", 2, 1, {{1, "ab"}}},
      {"LF keeps the column", 5, 1, "\nq", 6, 2, {{2, "    q"}}},
      {"LF on row 24 scrolls", 1, 24, "a\nb", 3, 24, {{23, "a"}, {24, " b"}}},
      {"TAB from column 1", 1, 1, "\t|", 10, 1, {{1, "        |"}}},
      {"TAB from column 8", 1, 1, "abcdefg\t|", 10, 1, {{1, "abcdefg |"}}},
      {"TAB from column 9", 9, 1, "\t|", 18, 1, {{1, "                |"}}},
      {"TAB from column 75", 75, 1, "\t", 81, 1, {{1, ""}, {2, ""}}},
      {"TAB after a tab to 81 wraps", 75, 1, "\t\t|", 10, 2, {{2, "        |"}}},
      {"TAB at 81 wraps and tabs", 1, 1, Xs(80) + "\t|", 10, 2, {{1, Xs(80)}, {2, "        |"}}},
      {"TAB at 81 on row 24 scrolls", 1, 24, Xs(80) + "\t|", 10, 24, {{23, Xs(80)}, {24, "        |"}}},
      {"CR", 30, 7, "\r", 1, 7, {{7, ""}}},
      {"127 and 255 are printable", 1, 1, "\x7f\xff\x80", 4, 1, {{1, "\x7f\xff\x80"}}},
      {"other controls do nothing", 4, 4, std::string("\0\1\2\3\4\6\x0b\x0c\x0e\x10\x1b\x1f", 12), 4, 4, {{4, ""}}},
  };
  for (const ScreenCase& c : cases) {
    // A new terminal for each case keeps the cells and scrolls of one case out of the next.
    test::TestTerminal fresh;
    fresh.St.CurCol = c.col;
    fresh.St.CurRow = c.row;
    for (unsigned char b : c.input) EmitChar(fresh.St, b);
    EXPECT_EQ(fresh.St.CurCol, c.wantCol) << c.name;
    EXPECT_EQ(fresh.St.CurRow, c.wantRow) << c.name;
    for (const auto& [row, text] : c.rows) EXPECT_EQ(fresh.RowTrimmed(row), text) << c.name << " row " << row;
  }
}

TEST_F(CharOutput, TabDrawsBlanksInTheCurrentColours) {
  st.BgIndex = 4;
  At(3, 2);
  Emit("\t");
  // The tab blanks the columns it passes, 3 to 8, and leaves its target, column 9, alone. The
  // foreground is 15 because the default index 7 is drawn bright unless faint is set.
  for (int col = 3; col <= 8; ++col) EXPECT_EQ(t.Text.At(col, 2), (Cell{0x20, 15, 4, 0})) << col;
  EXPECT_EQ(t.Text.At(9, 2).Bg, 0);
  EXPECT_EQ(st.LastChar, 0x20);
}

TEST_F(CharOutput, LineFeedScrollsAllRowsWhateverTheRegion) {
  st.ScrollTop = 5;
  st.ScrollBottom = 10;
  At(1, 1);
  Emit("top");
  At(1, 12);
  Emit("mid");
  At(1, 24);
  Emit("\n");
  EXPECT_EQ(t.RowTrimmed(1), "");  // "top" scrolled off
  EXPECT_EQ(t.RowTrimmed(11), "mid");
  EXPECT_EQ(t.RowTrimmed(24), "");
  EXPECT_EQ(st.CurRow, 24);
}

TEST_F(CharOutput, WhichBytesTouchTheCursor) {
  struct Case {
    uint8_t ch;
    int touched;
  } cases[] = {
      {8, 1}, {9, 1}, {10, 1}, {13, 1}, {32, 1}, {'A', 1}, {255, 1}, {0, 0}, {5, 0}, {7, 0}, {27, 0}, {16, 0}, {31, 0},
  };
  for (const Case& c : cases) {
    // One terminal serves the whole table, so the cursor and the flag are reset for each byte; a
    // flag left true by the byte before would hide a miss.
    At(1, 1);
    st.CursorTouched = false;
    EmitChar(st, c.ch);
    EXPECT_EQ(st.CursorTouched, c.touched != 0) << int(c.ch);
    // Ignored controls are recorded in LastChar too; a tab is recorded as the blank it draws.
    EXPECT_EQ(st.LastChar, c.ch == 9 ? 0x20 : c.ch) << int(c.ch);
  }
}

TEST_F(CharOutput, EnqAnswersOneAckEachAndDrawsNothing) {
  Emit("\x05\x05");
  EXPECT_EQ(st.TxQueue, "\x06\x06");
  EXPECT_EQ(st.CurCol, 1);
  EXPECT_EQ(t.RowTrimmed(1), "");
}

TEST_F(CharOutput, BellSoundsOneToneAndMovesNothing) {
  At(10, 10);
  Emit("\a");
  ASSERT_EQ(t.Sound.Tones.size(), 1u);
  EXPECT_EQ(t.Sound.Tones[0].Hz, 440u);
  EXPECT_EQ(t.Sound.Tones[0].Ms, 250u);
  EXPECT_EQ(st.CurCol, 10);
  st.SysSound = nullptr;
  Emit("\a");  // no sound device: quietly nothing
  EXPECT_EQ(st.LastChar, 7);
}

TEST_F(CharOutput, LogTapWritesScreenBytesUnchanged) {
  StartLog();
  Emit(std::string("A\r\n\a\t\x05\x1b\x00\b\xff", 10));
  // The tab is logged as the byte received, not as the blanks drawn for it.
  EXPECT_EQ(LogOnDisk(), std::string("A\r\n\t\b\xff"));
}

TEST_F(CharOutput, NothingIsLoggedWhileLoggingIsOff) {
  st.LogFile = t.Files.Create("log");
  Emit("abc");
  EXPECT_EQ(LogOnDisk(), "");
}

TEST_F(CharOutput, AFailedWriteClosesTheLogAndStopsLogging) {
  t.Files.FailAfterFlushes = 0;  // the first write that reaches the disk fails
  StartLog();
  // 128 bytes just fill the file's buffer, so nothing has been flushed yet and logging is still
  // on.
  Emit(std::string(128, 'a'));
  EXPECT_TRUE(st.Logging);
  Emit("b");  // the full buffer must be flushed first: the write fails
  EXPECT_FALSE(st.Logging);
  EXPECT_EQ(st.LogFile, nullptr);
  Emit("c");
  EXPECT_EQ(t.Files.Disk["log"], "");
  EXPECT_TRUE(t.Dialogs.Messages.empty());
  EXPECT_EQ(t.RowTrimmed(2), std::string(48, 'a') + "bc");  // the screen goes on regardless
}

TEST_F(CharOutput, LoggingWithoutAFileSwitchesItselfOff) {
  st.Logging = true;
  Emit("a");
  EXPECT_FALSE(st.Logging);
  EXPECT_EQ(t.RowTrimmed(1), "a");
}

}  // namespace
}  // namespace quorvel
