// SPDX-License-Identifier: MIT
// The history: which rows the byte stream sends into it, in what order and with which cells, and
// the bound of its ring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fakes.h"
#include "surface/history.h"

namespace quorvel {
namespace {

const std::string E = "\x1b";

struct History : ::testing::Test {
  test::TestTerminal T;
  ScrollHistory Ring;
  void SetUp() override { T.St.Screen.SetHistory(&Ring); }

  static std::string Text(const CellStore::Row& row) {
    std::string s;
    for (const Cell& c : row) s += static_cast<char>(c.Ch);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (int i = 0; i < Ring.Size(); ++i) out.push_back(Text(Ring.At(i)));
    return out;
  }
};

std::string Lines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\r\n";
  return s;
}

TEST_F(History, RowsLeavingTheTopArriveInOrderWithTheirCells) {
  // Bold red on blue, then faint reversed green, then plain: each row keeps what was drawn.
  T.Feed(E + "[1;31;44mbold red" + E + "[0m\r\n" + E + "[2;7;32mfaint rev" + E + "[0m\r\n" + "plain\r\n");
  T.Feed(Lines(4, 23));
  ASSERT_EQ(Ring.Size(), 0) << "nothing has left the screen yet";
  T.Feed("\n\n\n");
  ASSERT_EQ(Texts(), (std::vector<std::string>{"bold red", "faint rev", "plain"}));
  const Cell boldRed = Ring.At(0)[0];
  EXPECT_EQ(boldRed, (Cell{'b', 9, 4, StyleBold}));
  EXPECT_EQ(Ring.At(0)[8], (Cell{' ', 15, 0, 0})) << "the cell after the text as the erase left it";
  EXPECT_EQ(Ring.At(1)[0], (Cell{'f', 0, 2, 0})) << "reverse: text in the background index, faint";
  EXPECT_EQ(Ring.At(2)[0], (Cell{'p', 15, 0, 0}));
  EXPECT_EQ(Ring.Added(), 3u);
}

TEST_F(History, WrapOnTheLastRowFeedsItToo) {
  T.Feed(E + "[24;1H" + std::string(80, 'a') + "b");
  ASSERT_EQ(Ring.Size(), 1);
  EXPECT_EQ(Text(Ring.At(0)), "");  // row 1, blank, left first
  T.Feed(std::string(79, 'c') + "dd");
  ASSERT_EQ(Ring.Size(), 2);
  EXPECT_EQ(Text(Ring.At(1)), "");
  EXPECT_EQ(T.Row(22), std::string(80, 'a'));
}

// The index sequences add what leaves a region that starts at the top row, as xterm keeps such
// rows in its saved lines; a region lower down, the reverse index and a region's own bottom row
// keep nothing.
TEST_F(History, IndexSequencesFeedItOnlyFromARegionAtTheTop) {
  struct Case {
    std::string setup;
    std::string bytes;
    std::vector<std::string> expect;
  } cases[] = {
      {E + "[1;10r" + E + "[1;1Htop" + E + "[10;1H", E + "D", {"top"}},
      {E + "[1;10r" + E + "[1;1Htop" + E + "[10;1H", E + "E", {"top"}},
      {E + "[r" + E + "[1;1Htop" + E + "[24;1H", E + "D", {"top"}},
      {E + "[5;10r" + E + "[5;1Hmid" + E + "[10;1H", E + "D", {}},
      {E + "[r" + E + "[1;1Htop" + E + "[1;1H", E + "M", {}},
  };
  for (const Case& c : cases) {
    test::TestTerminal t;
    ScrollHistory ring;
    t.St.Screen.SetHistory(&ring);
    t.Feed(c.setup);
    t.Feed(c.bytes);
    std::vector<std::string> got;
    for (int i = 0; i < ring.Size(); ++i) got.push_back(Text(ring.At(i)));
    EXPECT_EQ(got, c.expect) << c.setup << " then " << c.bytes.substr(1);
  }
}

TEST_F(History, TheBoundKeepsTheNewestRows) {
  // Lines 1..10001 leave the screen (after the 23 blank rows above the first line); 10002..10024
  // and the empty last row stay on it.
  const int limit = ScrollHistory::DefaultLimit;
  T.Feed(E + "[24;1H");
  for (int i = 1; i <= limit + 24; ++i) T.Feed(std::to_string(i) + "\r\n");
  ASSERT_EQ(Ring.Size(), limit);
  EXPECT_EQ(Text(Ring.At(0)), "2");
  EXPECT_EQ(Text(Ring.At(limit - 1)), std::to_string(limit + 1));
  EXPECT_EQ(T.RowTrimmed(1), std::to_string(limit + 2));
  EXPECT_EQ(Ring.Added(), static_cast<uint64_t>(limit + 24));
  for (int i = 1; i < limit; ++i) ASSERT_EQ(Text(Ring.At(i)), std::to_string(i + 2)) << i;
}

TEST(HistoryLimit, ChangesKeepTheNewestAndZeroSwitchesItOff) {
  ScrollHistory ring(5);
  CellStore::Row row{};
  for (int i = 0; i < 8; ++i) {
    row[0].Ch = static_cast<uint8_t>('0' + i);
    ring.Push(row);
  }
  auto firsts = [&ring] {
    std::string s;
    for (int i = 0; i < ring.Size(); ++i) s += static_cast<char>(ring.At(i)[0].Ch);
    return s;
  };
  EXPECT_EQ(firsts(), "34567");
  ring.SetLimit(3);
  EXPECT_EQ(firsts(), "567");
  ring.SetLimit(6);
  row[0].Ch = '8';
  ring.Push(row);
  EXPECT_EQ(firsts(), "5678");
  EXPECT_EQ(ring.Oldest(), 5u);
  ring.SetLimit(0);
  ring.Push(row);
  EXPECT_EQ(ring.Size(), 0);
  EXPECT_EQ(ring.Added(), ring.Oldest());
}

}  // namespace
}  // namespace quorvel
