// SPDX-License-Identifier: MIT
// Terminal state at start and the tick arithmetic.
#include <gtest/gtest.h>

#include "support/fakes.h"

namespace quorvel {
namespace {

// Checks two plain properties of the engine state: the values a fresh TerminalState carries before
// anything runs, and tick differences that stay right when the 32-bit clock wraps.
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
  for (char b : st.Screen.Text()) ASSERT_EQ(b, ' ');
  EXPECT_EQ(CellWidth(st), 8);
  EXPECT_EQ(CellHeight(st), 12);
}

// A tick is subtracted modulo 2^32: 5 - 4294967290 gives 11. A tick one ahead of the clock gives
// 4294967295, not -1.
TEST(TerminalState, ElapsedSinceAcrossTheWrap) {
  test::TestTerminal t;
  struct Case {
    uint32_t now, tick;
    int64_t expected;
  } cases[] = {{5, 4294967290u, 11}, {100, 100, 0}, {0, 1, 4294967295LL}, {1500, 1000, 500}};
  for (const auto& c : cases) {
    t.Clock.Now = c.now;
    EXPECT_EQ(ElapsedSince(t.St, c.tick), c.expected) << c.now << " " << c.tick;
  }
}

}  // namespace
}  // namespace quorvel
