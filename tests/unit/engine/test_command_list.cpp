// SPDX-License-Identifier: MIT
// The command window's list: numbering, tags, the hidden window, the line cap, separators.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "engine/command_list.h"
#include "support/fakes.h"

namespace quorvel {
namespace {

// Drives AddCommandLine and AddSeparatorLine against a fake list view and checks the exact lines,
// the running count and the scrolls. The count in the terminal state gives a report its number and
// also decides when old lines are dropped, so tests can set it directly to reach late states.
// Separators go into the same list but bypass the count, which makes the list longer than the cap
// once they are mixed in.
class CommandList : public ::testing::Test {
 protected:
  test::TestTerminal t;
  TerminalState& st = t.St;
  test::FakeCommandView& view = t.Commands;

  void Reports(int n) {
    for (int i = 0; i < n; ++i) AddCommandLine(st, Verdict::Pass, Stage::Escape, "[A");
  }
};

TEST_F(CommandList, ReportLineIsNumberTagAndTextByteForByte) {
  struct Case {
    Verdict verdict;
    Stage stage;
    std::string text, line;
  } cases[] = {
      {Verdict::Pass, Stage::Escape, "[A", "000001  PASS: <ESC>[A"},
      {Verdict::Fail, Stage::Escape, "(", "000002  FAIL: <ESC>("},
      {Verdict::Pass, Stage::Graphics, "LINE 0 0 9 9", "000003  PASS: <DLE>LINE 0 0 9 9"},
      {Verdict::Fail, Stage::Graphics, "LINE 1,2 x 4", "000004  FAIL: <DLE>LINE 1,2 x 4"},
      {Verdict::Pass, Stage::Graphics, "", "000005  PASS: <DLE>"},
      {Verdict::Fail, Stage::Escape, std::string("[1\x1b\r\n\0\xff", 7),
       std::string("000006  FAIL: <ESC>[1\x1b\r\n\0\xff", 26)},
  };
  // The cases share one terminal, so their order fixes the numbers 000001 to 000006. The last one
  // needs explicit lengths because of its NUL: 19 bytes of prefix and 7 of text make 26.
  for (const Case& c : cases) {
    const int scrolls = view.Scrolls;
    AddCommandLine(st, c.verdict, c.stage, c.text);
    EXPECT_EQ(view.Lines.back(), c.line);
    EXPECT_EQ(view.Scrolls, scrolls + 1);
  }
  EXPECT_EQ(st.CommandCount, 6);
}

TEST_F(CommandList, HiddenWindowCountsNothingAndNumberingContinues) {
  Reports(2);
  view.Visible = false;
  Reports(5);
  EXPECT_EQ(st.CommandCount, 2);
  EXPECT_EQ(view.Lines.size(), 2u);
  EXPECT_EQ(view.Scrolls, 2);
  view.Visible = true;
  Reports(1);
  EXPECT_EQ(view.Lines.back(), "000003  PASS: <ESC>[A");
}

TEST_F(CommandList, NoWindowAtAllIsQuiet) {
  st.Commands = nullptr;
  Reports(3);
  AddSeparatorLine(st);
  EXPECT_EQ(st.CommandCount, 0);
}

TEST_F(CommandList, CapKeepsTheLatest999Reports) {
  Reports(999);
  EXPECT_EQ(view.Lines.size(), 999u);
  EXPECT_EQ(view.Lines.front(), "000001  PASS: <ESC>[A");
  Reports(1);
  EXPECT_EQ(view.Lines.size(), 999u);
  EXPECT_EQ(view.Lines.front(), "000002  PASS: <ESC>[A");
  EXPECT_EQ(view.Lines.back(), "001000  PASS: <ESC>[A");
}

TEST_F(CommandList, SeparatorsStayUntilTheyBecomeTheOldestLine) {
  Reports(1);
  AddSeparatorLine(st);
  Reports(1);
  AddSeparatorLine(st);
  AddSeparatorLine(st);
  // The list is now 000001, a separator, 000002, two separators, then 000003 to 000999. From here
  // a new report removes one line from the front, whether report or separator, so the length stays
  // at 1002 while the share of reports grows.
  Reports(997);  // 999 reports, 3 separators
  EXPECT_EQ(view.Lines.size(), 1002u);
  Reports(1);  // deletes 000001
  EXPECT_EQ(view.Lines.size(), 1002u);
  EXPECT_EQ(view.Lines.front(), SeparatorLine);
  Reports(1);  // deletes the first separator
  EXPECT_EQ(view.Lines.front(), "000002  PASS: <ESC>[A");
  Reports(3);  // deletes 000002 and both separators behind it
  EXPECT_EQ(view.Lines.front(), "000003  PASS: <ESC>[A");
  EXPECT_EQ(view.Lines.size(), 1002u);
  EXPECT_EQ(view.Lines.back(), "001004  PASS: <ESC>[A");
}

TEST_F(CommandList, SeparatorIsAddedEvenWhileHiddenWithoutCountOrScroll) {
  view.Visible = false;
  AddSeparatorLine(st);
  // A separator goes in without a look at visibility, unlike a report.
  EXPECT_EQ(view.Lines, std::vector<std::string>{"++++++++++++++++++++++++"});
  EXPECT_EQ(st.CommandCount, 0);
  EXPECT_EQ(view.Scrolls, 0);
  view.Visible = true;
  Reports(1);
  EXPECT_EQ(view.Lines.size(), 2u);
  EXPECT_EQ(view.Lines.back(), "000001  PASS: <ESC>[A");
}

TEST_F(CommandList, NumbersWrapEveryMillionWhileTheCountRuns) {
  struct Case {
    int32_t before;
    const char* number;
    int32_t after;
  } cases[] = {
      {999998, "999999", 999999},
      {999999, "000000", 1000000},
      {1000000, "000001", 1000001},
      {12345677, "345678", 12345678},
      // Past the last int32 the count folds by whole millions: the number runs on.
      {INT_MAX - 1, "483647", INT_MAX},
      {INT_MAX, "483648", 1483648},
  };
  for (const Case& c : cases) {
    // Setting the count past 999 while the list is nearly empty shows that the cap follows the
    // count, not the length of the list.
    st.CommandCount = c.before;
    const size_t lines = view.Lines.size();
    Reports(1);
    EXPECT_EQ(view.Lines.back(), std::string(c.number) + "  PASS: <ESC>[A") << c.before;
    // For INT_MAX the next count would be 2147483648, which an int32 cannot hold. Stored as
    // 1483648 it keeps the same last six digits and stays above 999, so the cap remains in force.
    EXPECT_EQ(st.CommandCount, c.after);
    EXPECT_EQ(view.Lines.size(), lines == 0 ? size_t{1} : lines);  // the cap is in force: one out, one in
  }
}

}  // namespace
}  // namespace quorvel
