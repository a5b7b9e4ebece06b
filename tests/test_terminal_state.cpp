// Terminal state at start and the tick arithmetic.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/fakes.h"

namespace quorvel {
namespace {

TEST(TerminalState, StartValues) {
  TerminalState st;
  EXPECT_EQ(st.FgIndex, 7);
  EXPECT_EQ(st.BgIndex, 0);
  EXPECT_EQ(st.CurCol, 1);
  EXPECT_EQ(st.CurRow, 1);
  EXPECT_EQ(st.SavedCol, -1);
  EXPECT_EQ(st.ScrollTop, -2147483647);
  EXPECT_EQ(st.ScrollBottom, 2147483647);
  EXPECT_EQ(st.BreakTimer, -1);
  EXPECT_EQ(st.UploadPos, 0);
  for (uint8_t b : st.ScreenText) ASSERT_EQ(b, 0x20);
  EXPECT_EQ(CellWidth(st), 8);
  EXPECT_EQ(CellHeight(st), 12);
}

TEST(TerminalState, ElapsedSinceAcrossTheWrap) {
  test::TestTerminal t;
  struct Case { uint32_t now, tick; int64_t expected; } cases[] = {
      {5, 4294967290u, 11}, {100, 100, 0}, {0, 1, 4294967295LL}, {1500, 1000, 500}};
  for (const auto& c : cases) {
    t.Clock.Now = c.now;
    EXPECT_EQ(ElapsedSince(t.St, c.tick), c.expected) << c.now << " " << c.tick;
  }
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// Many whole-screen scrolls: the store slides over its spare rows and moves back at the end of
// them; the screen must read the same as one that moved its rows every time.
TEST(ScreenStore, ScrollUpMatchesMovingTheRows) {
  ScreenStore store;
  std::vector<uint8_t> model(ScreenStore::Size, 0x20);
  for (int n = 0; n < 1000; ++n) {
    store[23 * 80 + n % 80] = static_cast<uint8_t>('A' + n % 26);
    model[23 * 80 + n % 80] = static_cast<uint8_t>('A' + n % 26);
    store.ScrollUp();
    std::memmove(model.data(), model.data() + 80, ScreenStore::Size - 80);
    std::memset(model.data() + ScreenStore::Size - 80, 0x20, 80);
    ASSERT_EQ(std::memcmp(store.data(), model.data(), ScreenStore::Size), 0) << n;
  }
  const ScreenStore copy = store;
  EXPECT_TRUE(copy == store);
  store.fill('x');
  EXPECT_FALSE(copy == store);
  for (uint8_t b : store) ASSERT_EQ(b, 'x');
}

}  // namespace
}  // namespace quorvel
