// SPDX-License-Identifier: MIT
// Row arrival times: a row's first character sets its time, the time travels with the row
// through scrolls into the history, and a whole erase forgets it.
#include <gtest/gtest.h>

#include "surface/cell_store.h"
#include "surface/history.h"

namespace quorvel {
namespace {

struct TimedScreen : ::testing::Test {
  CellStore Store;
  ScrollHistory History{100};
  void SetUp() override { Store.SetHistory(&History); }
  void Put(int col, int row, uint32_t at) {
    Store.SetArrival(at);
    Store.PutGlyph(col, row, 'x', 15, 0, 0);
  }
  void LineFeedAtBottom() { Store.ScrollBox(1, 1, CellStore::Cols, CellStore::Rows, 1, 0); }
};

TEST_F(TimedScreen, TheFirstCharacterOfARowGivesItsTimeAndLaterOnesKeepIt) {
  EXPECT_FALSE(Store.RowTick(3).has_value());
  Put(1, 3, 5000);
  Put(2, 3, 5200);
  Put(1, 4, 5300);
  EXPECT_EQ(Store.RowTick(3), 5000u);
  EXPECT_EQ(Store.RowTick(4), 5300u);
  EXPECT_FALSE(Store.RowTick(5).has_value());
}

TEST_F(TimedScreen, AWholeEraseForgetsTheTimeAndAPartialOneDoesNot) {
  Put(1, 1, 100);
  Put(1, 2, 200);
  Store.EraseBox(5, 1, 10, 1, 0);
  Store.EraseBox(1, 2, CellStore::Cols, 2, 0);
  EXPECT_EQ(Store.RowTick(1), 100u);
  EXPECT_FALSE(Store.RowTick(2).has_value());
  Put(3, 2, 900);
  EXPECT_EQ(Store.RowTick(2), 900u);
}

TEST_F(TimedScreen, TimesTravelWithScrolledRowsIntoTheHistory) {
  for (int row = 1; row <= CellStore::Rows; ++row) Put(1, row, 1000u + static_cast<uint32_t>(row));
  LineFeedAtBottom();
  LineFeedAtBottom();
  ASSERT_EQ(History.Size(), 2);
  EXPECT_EQ(History.TickAt(0), 1001u);
  EXPECT_EQ(History.TickAt(1), 1002u);
  EXPECT_EQ(Store.RowTick(1), 1003u);
  // The rows exposed at the bottom are new: no time until something lands on them.
  EXPECT_FALSE(Store.RowTick(CellStore::Rows).has_value());
  EXPECT_EQ(Store.RowTick(CellStore::Rows - 2), 1000u + CellStore::Rows);
  // A new limit keeps the times of the rows it keeps.
  LineFeedAtBottom();
  LineFeedAtBottom();
  LineFeedAtBottom();
  History.SetLimit(3);
  ASSERT_EQ(History.Size(), 3);
  EXPECT_EQ(History.TickAt(0), 1003u);
  EXPECT_EQ(History.TickAt(2), 1005u);
}

TEST_F(TimedScreen, AFullRingKeepsTheTimesOfTheNewestRows) {
  ScrollHistory small(4);
  Store.SetHistory(&small);
  for (uint32_t i = 0; i < 10; ++i) {
    Put(1, 1, 7000 + i);
    LineFeedAtBottom();
  }
  ASSERT_EQ(small.Size(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(small.TickAt(i), 7006u + static_cast<uint32_t>(i));
}

TEST(RowTimesBeforeAnyArrival, NoRowHasATime) {
  CellStore store;
  store.PutGlyph(1, 1, 'a', 15, 0, 0);
  EXPECT_FALSE(store.RowTick(1).has_value());
}

}  // namespace
}  // namespace quorvel
