// SPDX-License-Identifier: MIT
// What the history keeps of a row: the store's account of each row's written cells holds under any
// mix of screen operations, and a row comes back from the ring cell for cell.
#include <gtest/gtest.h>

#include <random>

#include "surface/cell_store.h"
#include "surface/history.h"

namespace quorvel {
namespace {

TEST(HistoryRing, EveryCellFromARowsExtentOnIsItsTail) {
  std::mt19937 rng(7);
  auto pick = [&rng](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
  CellStore store;
  ScrollHistory ring(50);
  store.SetHistory(&ring);
  for (int step = 0; step < 20000; ++step) {
    const int kind = pick(0, 5);
    const uint8_t colour = static_cast<uint8_t>(pick(0, 15));
    int left = pick(1, 80), right = pick(left, 80), top = pick(1, 24), bottom = pick(top, 24);
    if (kind >= 3 && pick(0, 1)) left = 1, right = 80;  // whole rows, the usual case
    switch (kind) {
      case 0:
      case 1: store.PutGlyph(left, top, static_cast<uint8_t>(pick(33, 255)), colour, colour, 0); break;
      case 2: store.EraseBox(left, top, right, bottom, colour); break;
      default: store.ScrollBox(left, top == 1 || pick(0, 1) ? 1 : top, right, bottom, pick(0, 1) ? 1 : -1, colour);
    }
    for (int row = 1; row <= 24; ++row)
      for (int col = 1; col <= 80; ++col) {
        const CellStore::Span w = store.Written(row);
        if (col - 1 >= w.From && col - 1 <= w.To) continue;
        ASSERT_EQ(store.At(col, row), store.Tail(row)) << "step " << step << " at " << col << "," << row;
      }
  }
  ASSERT_GT(ring.Added(), 100u);
}

TEST(HistoryRing, ARowComesBackAsItWentIn) {
  ScrollHistory ring(3);
  std::mt19937 rng(3);
  std::vector<CellStore::Row> pushed;
  for (int i = 0; i < 10; ++i) {
    CellStore::Row row;
    row.fill(BlankCell(static_cast<uint8_t>(i)));
    for (int c = i * 3; c < i * 9 && c < 80; ++c)
      row[static_cast<size_t>(c)] = Cell{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng() % 16), 3, 1};
    ring.Push(row);
    pushed.push_back(row);
  }
  ASSERT_EQ(ring.Size(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ring.At(i), pushed[static_cast<size_t>(7 + i)]) << i;
  EXPECT_LE(ScrollHistory::MemoryBound(ScrollHistory::DefaultLimit), size_t{3'500'000});
}

}  // namespace
}  // namespace quorvel
