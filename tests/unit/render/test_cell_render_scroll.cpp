// SPDX-License-Identifier: MIT
// The renderer after scrolls: rows that moved are copied, not painted, and the picture is the one
// a renderer that never saw the earlier frames makes.
#include <gtest/gtest.h>

#include "render/cell_render.h"
#include "surface/cell_store.h"

namespace quorvel {
namespace {

void WriteRow(CellStore& s, int row, char first) {
  for (int c = 1; c <= CellStore::Cols - 1; ++c) s.PutGlyph(c, row, static_cast<uint8_t>(first + c % 26), 7, 0, 0);
}

QImage FromNothing(const CellStore& store) {
  CellStore copy = store;
  copy.MarkAllDirty();
  CellRenderer fresh;
  return fresh.Render(copy).copy();
}

struct ScrollCase {
  const char* Name;
  int Top, Bottom, Dir, Lines;
  int Left = 1, Right = CellStore::Cols;
  bool Moves = true;  // whole rows: the picture's rows are moved
};

class RenderScroll : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(RenderScroll, MovedRowsArePaintedOnlyWhereTheyChanged) {
  const ScrollCase& c = GetParam();
  CellStore s;
  for (int r = 1; r <= CellStore::Rows; ++r) WriteRow(s, r, static_cast<char>('A' + r));
  CellRenderer renderer;
  renderer.Render(s);
  for (int i = 0; i < c.Lines; ++i) {
    s.ScrollBox(c.Left, c.Top, c.Right, c.Bottom, c.Dir, 0);
    WriteRow(s, c.Dir == 1 ? c.Bottom : c.Top, static_cast<char>('a' + i));
  }
  const QImage& image = renderer.Render(s);
  EXPECT_TRUE(image == FromNothing(s));
  const CellRenderer::Move m = renderer.Moved();
  EXPECT_EQ(!m.Source.isEmpty(), c.Moves);
  if (!c.Moves) return;
  const int h = s.CellHeight();
  const int moved = c.Bottom - c.Top + 1 - c.Lines;
  EXPECT_EQ(m.Source.height(), moved * h);
  EXPECT_EQ(m.Dy, -c.Dir * c.Lines * h);
  // Only the rows the scrolls exposed were drawn; the moved ones count as painted too.
  EXPECT_EQ(renderer.DrawnRegion().boundingRect().height(), c.Lines * h);
  EXPECT_EQ(renderer.PaintedRegion(), renderer.DrawnRegion() + QRegion(m.Target()));
}

const ScrollCase ScrollCases[] = {
    {"WholeScreenOneLine", 1, 24, 1, 1}, {"WholeScreenThreeLines", 1, 24, 1, 3},
    {"RegionUp", 2, 23, 1, 2},           {"RegionDown", 5, 10, -1, 2},
    {"TwoRowRegion", 7, 8, 1, 1},        {"PartWidthIsPainted", 3, 12, 1, 1, 10, 40, false},
};

INSTANTIATE_TEST_SUITE_P(Scrolls, RenderScroll, ::testing::ValuesIn(ScrollCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Scrolls of two regions in one frame move no rows (their moves differ) and still give the picture.
TEST(RenderScrollMixed, TwoRegionsScrolledInOneFrameGiveThePicture) {
  CellStore s;
  for (int r = 1; r <= CellStore::Rows; ++r) WriteRow(s, r, static_cast<char>('A' + r));
  CellRenderer renderer;
  renderer.Render(s);
  s.ScrollBox(1, 2, CellStore::Cols, 8, 1, 0);
  s.ScrollBox(1, 12, CellStore::Cols, 20, -1, 0);
  s.PutGlyph(5, 5, 'x', 2, 0, 0);
  EXPECT_TRUE(renderer.Render(s) == FromNothing(s));
  EXPECT_TRUE(renderer.Moved().Source.isEmpty());
}

}  // namespace
}  // namespace quorvel
