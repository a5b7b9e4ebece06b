// SPDX-License-Identifier: MIT
// The overlay's primitives read back as pixels, hostile numbers included, and the compositing.
#include <gtest/gtest.h>

#include <QPoint>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <deque>
#include <functional>
#include <vector>

#include "engine/text_screen.h"
#include "graphics/gfx_overlay.h"
#include "render/compositor.h"
#include "support/fakes.h"

namespace quorvel {
namespace {

using test::TestTerminal;

// Issues drawing calls on a test terminal and reads the overlay bitmap back, comparing it with
// listed pixels, counts worked out by geometry, a second canvas or a plain reference algorithm.
// The Overlay fixture holds the terminal and the pixel counters; Arc, Fill and Scroll derive from
// it and add their own means of comparison. Pen colour, width and position live in the canvas and
// carry over from call to call, so many loops start a new terminal for each case. Black counts as
// empty, which the last tests confirm by laying the overlay over the text.
constexpr uint32_t Red = 0xFF0000, Green = 0x00FF00, Blue = 0x0000FF;
// 80 columns of 8 pixels and 24 rows of 12. Loops over W and H hold only for a canvas of this
// size; LitPixels and Count ask the canvas instead.
constexpr int W = 640, H = 288;

class Overlay : public ::testing::Test {
 protected:
  TestTerminal t;
  TerminalState& st = t.St;
  uint32_t Px(int x, int y) const { return t.OverlayPixel(x, y); }
  bool Lit(int x, int y) const { return Px(x, y) != 0; }
  std::vector<QPoint> LitPixels() const {
    std::vector<QPoint> lit;
    for (int y = 0; y < t.Overlay.Height(); ++y)
      for (int x = 0; x < t.Overlay.Width(); ++x)
        if (Lit(x, y)) lit.emplace_back(x, y);
    return lit;
  }
  int Count(uint32_t rgb) const {
    int n = 0;
    for (int y = 0; y < t.Overlay.Height(); ++y)
      for (int x = 0; x < t.Overlay.Width(); ++x) n += Px(x, y) == rgb;
    return n;
  }
  int ColumnCount(int x) const {
    int n = 0;
    for (int y = 0; y < H; ++y) n += Lit(x, y);
    return n;
  }
  // Every pixel a distinct, non-black colour.
  void Pattern() {
    // x takes 10 bits above the 9 of y, so no two pixels agree; bit 23 keeps (0,0) from being
    // black. The red byte stays between 0x80 and 0x84, so no pixel equals Red and a red fill meets
    // no border in the pattern.
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) t.Overlay.Bitmap().setPixel(x, y, 0xFF000000u | uint32_t(x << 9 | y) | 0x800000);
  }
  QImage Snapshot() const { return t.Overlay.Bitmap().copy(); }
};

TEST_F(Overlay, SizeQueries) {
  EXPECT_EQ(GfxWidth(st), 640);
  EXPECT_EQ(GfxHeight(st), 288);
  t.Overlay.Resize(800, 432);
  EXPECT_EQ(GfxWidth(st), 800);
  EXPECT_EQ(GfxHeight(st), 432);
}

struct LineCase {
  int32_t X1, Y1, X2, Y2;
  std::vector<QPoint> Pixels;  // exactly the pixels lit
};

std::vector<QPoint> PixelRun(int x0, int y0, int dx, int dy, int n) {
  std::vector<QPoint> v;
  for (int i = 0; i < n; ++i) v.emplace_back(x0 + i * dx, y0 + i * dy);
  return v;
}

bool SamePixels(std::vector<QPoint> a, std::vector<QPoint> b) {
  auto less = [](const QPoint& p, const QPoint& q) { return p.y() != q.y() ? p.y() < q.y() : p.x() < q.x(); };
  std::sort(a.begin(), a.end(), less);
  std::sort(b.begin(), b.end(), less);
  return a == b;
}

// The pen is left at its start values, red and thin. Both ends are lit, and lines leaving the
// bitmap keep the pixels they would have had: (-100,-100)-(1000,1000) lights the diagonal from
// (0,0) to (287,287), 288 pixels. From INT32_MIN to INT32_MAX the difference is 4294967295, more
// than 32-bit signed arithmetic holds.
TEST_F(Overlay, ThinLinesCoverBothEndsAndClipExactly) {
  const LineCase cases[] = {
      {5, 5, 50, 5, PixelRun(5, 5, 1, 0, 46)},
      {50, 5, 5, 5, PixelRun(5, 5, 1, 0, 46)},
      {7, 3, 7, 40, PixelRun(7, 3, 0, 1, 38)},
      {0, 0, 100, 100, PixelRun(0, 0, 1, 1, 101)},
      {100, 10, 90, 20, PixelRun(100, 10, -1, 1, 11)},
      {30, 30, 30, 30, {QPoint(30, 30)}},
      {-100, -100, 1000, 1000, PixelRun(0, 0, 1, 1, 288)},
      {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, PixelRun(0, 0, 1, 1, 288)},
      {-2000000000, 100, 2000000000, 100, PixelRun(0, 100, 1, 0, 640)},
      {639, INT32_MIN, 639, INT32_MAX, PixelRun(639, 0, 0, 1, 288)},
      {INT32_MAX, 287, 0, 287, PixelRun(0, 287, 1, 0, 640)},
      {-1, 0, -1, 287, {}},
      {640, 0, 640, 287, {}},
      {0, -1, 639, -1, {}},
      {0, 288, 639, 288, {}},
      {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MAX, {}},
      {-5000, -10, 5000, -1, {}},
  };
  for (const LineCase& c : cases) {
    TestTerminal fresh;
    GfxLine(fresh.St, c.X1, c.Y1, c.X2, c.Y2);
    std::vector<QPoint> lit;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (fresh.OverlayPixel(x, y) == Red) lit.emplace_back(x, y);
    EXPECT_TRUE(SamePixels(lit, c.Pixels))
        << c.X1 << "," << c.Y1 << " " << c.X2 << "," << c.Y2 << ": " << lit.size() << " pixels";
    // The pen ends at the end point as given, not at the clipped one, even when nothing was drawn.
    EXPECT_EQ(fresh.Overlay.PenX, c.X2);
    EXPECT_EQ(fresh.Overlay.PenY, c.Y2);
  }
}

TEST_F(Overlay, WidePenLineIsAsThickAsItsWidth) {
  for (int32_t width : {2, 3, 5, 8, 21, 100}) {
    TestTerminal fresh;
    GfxInk(fresh.St, 255, 0, 0, width);
    GfxLine(fresh.St, 200, 144, 400, 144);
    int thick = 0;
    for (int y = 0; y < H; ++y) thick += fresh.OverlayPixel(300, y) == Red;
    EXPECT_EQ(thick, width) << width;
    // Round caps reach half the width past each end.
    EXPECT_EQ(fresh.OverlayPixel(200 - width / 2 + 1, 144), Red) << width;
    EXPECT_EQ(fresh.OverlayPixel(400 + width / 2 - 1, 144), Red) << width;
    // At width 5 the cap reaches 2.5 pixels: column 199 must be red and column 196 empty. The
    // pixels between are left open to rounding.
    EXPECT_EQ(fresh.OverlayPixel(200 - width / 2 - 2, 144), 0u) << width;
    EXPECT_EQ(fresh.OverlayPixel(400 + width / 2 + 2, 144), 0u) << width;
  }
}

// The second, zero-length line of GfxLine is the platform's dot of a round pen.
TEST_F(Overlay, ZeroLengthLineDrawsTheRoundDot) {
  for (int32_t width : {0, 1, 4, 9, 30}) {
    TestTerminal fresh;
    GfxInk(fresh.St, 255, 0, 0, width);
    GfxLine(fresh.St, 100, 100, 100, 100);
    EXPECT_EQ(fresh.OverlayPixel(100, 100), Red) << width;
    // A dot of width 4 has r = 2 and an area of 12.6, and the count may be off by a quarter of
    // that plus 2. No lit pixel centre may lie more than r + 1 from (100,100). Widths 0 and 1 are
    // exact: one pixel.
    const double r = width / 2.0;
    int lit = 0, outside = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        if (fresh.OverlayPixel(x, y) != Red) continue;
        ++lit;
        outside += std::hypot(x + 0.5 - 100, y + 0.5 - 100) > r + 1;
      }
    EXPECT_EQ(outside, 0) << width;
    if (width <= 1) {
      EXPECT_EQ(lit, 1);
    } else {
      EXPECT_NEAR(lit, 3.14159 * r * r, 0.25 * 3.14159 * r * r + 2) << width;
    }
  }
}

TEST_F(Overlay, MoveToAndDrawToShareThePenPosition) {
  GfxMoveTo(st, 5, 5);
  EXPECT_TRUE(LitPixels().empty());
  GfxDrawTo(st, 50, 5);
  // The calls between the two GfxDrawTo lines must leave the pen at (50,5); if one of them moved
  // it, the second line would not run straight down column 50. Apart from the fill, they work away
  // from the pixels checked afterwards.
  GfxArc(st, 200, 100, 260, 160, 0, 90);
  GfxPlot(st, 300, 200);
  GfxClear(st, 600, 0, 640, 10);
  GfxFill(st, 20, 5);  // on the line: nothing
  GfxScroll(st, 600, 0, 639, 10, 3, 0);
  GfxInk(st, 255, 0, 0, 1);
  EXPECT_EQ(t.Overlay.PenX, 50);
  EXPECT_EQ(t.Overlay.PenY, 5);
  GfxDrawTo(st, 50, 50);
  for (int x = 5; x <= 50; ++x) EXPECT_EQ(Px(x, 5), Red) << x;
  for (int y = 5; y <= 50; ++y) EXPECT_EQ(Px(50, y), Red) << y;
  EXPECT_EQ(Px(4, 5), 0u);
  EXPECT_EQ(Px(50, 51), 0u);
  EXPECT_EQ(t.Overlay.PenY, 50);
}

TEST_F(Overlay, PlotSetsOnePixelOrNothing) {
  struct Case {
    int32_t X, Y;
    bool Visible;
  } cases[] = {
      {10, 20, true},        {0, 0, true},          {639, 287, true}, {-1, 5, false},
      {640, 5, false},       {5, 288, false},       {5, -1, false},   {INT32_MIN, INT32_MAX, false},
      {INT32_MAX, 0, false}, {0, INT32_MIN, false},
  };
  for (const Case& c : cases) {
    TestTerminal fresh;
    GfxPlot(fresh.St, c.X, c.Y);
    int lit = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) lit += fresh.OverlayPixel(x, y) != 0;
    EXPECT_EQ(lit, c.Visible ? 1 : 0) << c.X << "," << c.Y;
    if (c.Visible) {
      EXPECT_EQ(fresh.OverlayPixel(c.X, c.Y), Red);
    }
  }
}

// A negative width means keep the present one while the colour still changes; 0 is a width of its
// own and is stored. The components 1, 2, 3 pack to 0x010203.
TEST_F(Overlay, InkColourAndWidthRules) {
  GfxInk(st, 0, 255, 0, 4);
  EXPECT_EQ(t.Overlay.PenColor, Green);
  EXPECT_EQ(t.Overlay.PenWidth, 4);
  GfxInk(st, 1, 2, 3, -3);
  EXPECT_EQ(t.Overlay.PenColor, 0x010203u);
  EXPECT_EQ(t.Overlay.PenWidth, 4);
  GfxInk(st, 0, 0, 255, INT32_MIN);
  EXPECT_EQ(t.Overlay.PenWidth, 4);
  GfxPlot(st, 3, 3);
  EXPECT_EQ(Px(3, 3), Blue);
  GfxInk(st, 0, 0, 255, 0);
  EXPECT_EQ(t.Overlay.PenWidth, 0);
}

TEST_F(Overlay, WidthZeroDrawsTheThinnestLine) {
  TestTerminal one;
  GfxInk(st, 255, 0, 0, 0);
  GfxLine(st, 10, 10, 300, 77);
  // The second terminal never gets a GfxInk, so its start width must draw the same pixels as width
  // 0. The slope is 67 in 290, shallow enough for one pixel per column.
  GfxLine(one.St, 10, 10, 300, 77);
  EXPECT_TRUE(t.Overlay.Bitmap() == one.Overlay.Bitmap());
  EXPECT_EQ(ColumnCount(150), 1);
}

TEST_F(Overlay, BlackInkErases) {
  GfxInk(st, 255, 0, 0, 5);
  GfxLine(st, 10, 50, 300, 50);
  GfxInk(st, 0, 0, 0, 5);
  GfxLine(st, 10, 50, 300, 50);
  EXPECT_TRUE(LitPixels().empty());
}

// A pen wider than the bitmap's diagonal is drawn by the unbounded rule: every pixel whose centre
// is within half the width of the segment.
TEST_F(Overlay, HugePenLine) {
  GfxInk(st, 255, 0, 0, 2000000000);
  GfxLine(st, -1000, -1000, -900, -1000);  // far off the bitmap, but the pen reaches over all of it
  EXPECT_EQ(Count(Red), W * H);
  const QImage before = Snapshot();
  GfxFill(st, 10, 10);  // on the pen colour: nothing
  EXPECT_TRUE(t.Overlay.Bitmap() == before);

  GfxClear(st, 0, 0, W, H);
  // Centre line 1e9 - 100 above the bitmap: the pen's edge runs at y = 100.
  GfxLine(st, -2000000000, -999999900, 2000000000, -999999900);
  for (int x : {0, 320, 639}) {
    // Rows 0 to 99 are painted: the centre of row 99, at 99.5, is inside the edge, while that of
    // row 100, at 100.5, is outside.
    EXPECT_EQ(ColumnCount(x), 100) << x;
    EXPECT_EQ(Px(x, 99), Red) << x;
  }
  GfxInk(st, 0, 255, 0, 2000000000);
  GfxFill(st, 5, 200);  // the rest of the bitmap, bounded by nothing green
  EXPECT_EQ(Count(Green), W * H);

  GfxClear(st, 0, 0, W, H);
  GfxInk(st, 255, 0, 0, INT32_MAX);
  GfxLine(st, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
  EXPECT_EQ(Count(Red), W * H);
}

// A command that covers the whole overlay with the colour it already has changes nothing and
// is skipped; whatever draws in between must make the next one draw again.
TEST_F(Overlay, WholeOverlayCommandsRepaintAfterAnyOtherDrawing) {
  const std::pair<const char*, std::function<void(TestTerminal&)>> between[] = {
      {"plot", [](TestTerminal& u) { GfxPlot(u.St, 5, 5); }},
      {"thin line",
       [](TestTerminal& u) {
         GfxInk(u.St, 0, 0, 255, 1);
         GfxLine(u.St, 0, 5, 30, 5);
       }},
      {"drawto",
       [](TestTerminal& u) {
         GfxInk(u.St, 0, 0, 255, 3);
         GfxDrawTo(u.St, 30, 30);
       }},
      {"arc",
       [](TestTerminal& u) {
         GfxInk(u.St, 0, 0, 255, 1);
         GfxArc(u.St, 0, 0, 30, 30, 0, 0);
       }},
      {"part of the overlay cleared", [](TestTerminal& u) { GfxClear(u.St, 0, 0, 10, 10); }},
      {"scroll", [](TestTerminal& u) { GfxScroll(u.St, 0, 0, 99, 49, 10, 0); }},
      {"pen rule off the bitmap",
       [](TestTerminal& u) {
         GfxInk(u.St, 0, 0, 255, 2000000000);
         GfxLine(u.St, -2000000000, -999999900, 2000000000, -999999900);
       }},
      {"pixels written by the window", [](TestTerminal& u) { u.Overlay.Bitmap().setPixel(7, 7, 0xFF0000FFu); }},
      {"resize", [](TestTerminal& u) { u.Overlay.Resize(W, H); }},
  };
  // Each case paints the overlay red, disturbs it by one action, then paints it red again with a
  // different segment. If the action went unnoticed, the last line would be skipped and the
  // action's pixels would stay.
  for (const auto& [name, draw] : between) {
    TestTerminal u;
    // Half of 14004 is 7002, ten times the diagonal of about 702, so the pen covers the bitmap
    // from any segment on it.
    GfxInk(u.St, 255, 0, 0, 14004);
    GfxLine(u.St, 0, 0, 639, 287);
    // Blue, so that actions which do not set their own ink still leave pixels that differ from
    // red.
    GfxInk(u.St, 0, 0, 255, 1);
    draw(u);
    GfxInk(u.St, 255, 0, 0, 14004);
    GfxLine(u.St, 100, 100, 101, 101);
    int red = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) red += u.OverlayPixel(x, y) == Red;
    EXPECT_EQ(red, W * H) << name;
  }

  GfxClear(st, 0, 0, W, H);
  GfxPlot(st, 3, 3);
  // The box reaches past all four edges, so after clipping it is a whole clear again, and the plot
  // must not survive it.
  GfxClear(st, -5, -5, W + 5, H + 5);
  EXPECT_EQ(Count(0), W * H) << "a second whole clear after a plot";

  // A fill on a bitmap of one colour reaches every pixel, unless a border was drawn since.
  GfxInk(st, 255, 0, 0, 1);
  for (const auto& [x1, y1, x2, y2] :
       {std::array{10, 10, 50, 10}, std::array{50, 10, 50, 50}, std::array{50, 50, 10, 50}, std::array{10, 50, 10, 10}})
    GfxLine(st, x1, y1, x2, y2);
  GfxFill(st, 30, 30);
  EXPECT_EQ(Px(30, 30), Red);
  EXPECT_EQ(Px(100, 100), 0u);
  // The square has sides of 50 - 10 + 1 = 41 pixels, border included. Treating the bitmap as still
  // one colour would have flooded all of it.
  EXPECT_EQ(Count(Red), 41 * 41);
}

// Below the diagonal the library draws the pen; above it our own rule does. Both give the same
// pixels: checked on a small bitmap, whose diagonal the width exceeds, against the library on a big one.
TEST_F(Overlay, HugePenRuleMatchesTheLibrary) {
  struct Case {
    int32_t X1, Y1, X2, Y2, Width;
  } cases[] = {
      {-40, -12, 70, -12, 30}, {-30, -30, 5, -10, 40}, {25, 20, 60, -15, 36},
      {-10, 15, -10, 15, 30},  {-30, -40, 50, 30, 24}, {10, -20, 10, -20, 48},
  };
  // The small canvas has a diagonal of about 22.4, below each width listed, so our rule draws
  // there; the big one's, about 702, is above them, so the library draws.
  for (const Case& c : cases) {
    TerminalState small;
    OverlayCanvas smallCanvas(20, 10);
    small.GfxCanvas = &smallCanvas;
    GfxInk(small, 255, 0, 0, c.Width);
    GfxLine(small, c.X1, c.Y1, c.X2, c.Y2);
    TestTerminal big;
    GfxInk(big.St, 255, 0, 0, c.Width);
    // Moved by 100 in both directions, so that the parts off the small canvas lie inside the big
    // one and the pen there needs no clipping.
    GfxLine(big.St, c.X1 + 100, c.Y1 + 100, c.X2 + 100, c.Y2 + 100);
    int differ = 0, lit = 0;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x) {
        const bool s = (smallCanvas.Bitmap().pixel(x, y) & 0xFFFFFF) == Red;
        lit += s;
        differ += s != (big.OverlayPixel(x + 100, y + 100) == Red);
      }
    // Edge pixels may round differently, up to 3 of the 200. The two checks after this keep the
    // case meaningful: the pen's edge must cross the canvas, leaving some pixels lit and some not.
    EXPECT_LE(differ, 3) << c.X1 << "," << c.Y1 << " " << c.X2 << "," << c.Y2 << " w" << c.Width;
    EXPECT_GT(lit, 0) << c.X1 << "," << c.Y1 << " " << c.X2 << "," << c.Y2 << " w" << c.Width;
    EXPECT_LT(lit, 200) << c.X1 << "," << c.Y1 << " " << c.X2 << "," << c.Y2 << " w" << c.Width;
  }
}

// Arcs: the drawn pixels against the whole ellipse, by quadrant around the centre.
class Arc : public Overlay {
 protected:
  struct Quadrants {
    int UpperRight = 0, Others = 0, Total = 0;
  };
  Quadrants Classify(const QImage& img, double cx, double cy) const {
    Quadrants q;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        if ((img.pixel(x, y) & 0xFFFFFF) == 0) continue;
        ++q.Total;
        // Pixels within one of the rays to the top and to the right count in Total only, since
        // rounding may put them on either side. For centre (150,100) those are the ones around
        // (150,50) and (200,100).
        if (x > cx + 1 && y < cy - 1) ++q.UpperRight;
        else if (x < cx - 1 || y > cy + 1) ++q.Others;
      }
    return q;
  }
  // The pen is parked at (7,8) to show that an arc does not move it. The copy is needed because
  // the canvas dies with the local terminal. The checks are EXPECT, as ASSERT cannot be used in a
  // function that returns a value.
  QImage Draw(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float a1, float a2, int32_t width = 1) {
    TestTerminal fresh;
    GfxInk(fresh.St, 255, 0, 0, width);
    GfxMoveTo(fresh.St, 7, 8);
    GfxArc(fresh.St, x1, y1, x2, y2, a1, a2);
    EXPECT_EQ(fresh.Overlay.PenX, 7);
    EXPECT_EQ(fresh.Overlay.PenY, 8);
    return fresh.Overlay.Bitmap().copy();
  }
};

TEST_F(Arc, FourCasesOnACircleAndAWideEllipse) {
  struct Box {
    int32_t X1, Y1, X2, Y2;
  } boxes[] = {{100, 50, 200, 150}, {20, 40, 620, 240}, {200, 150, 100, 50}};
  for (const Box& b : boxes) {
    const double cx = (b.X1 + b.X2) / 2.0, cy = (b.Y1 + b.Y2) / 2.0;
    // Equal bearings, or bearings a full turn apart, mean the whole ellipse; the three ways must
    // agree to the pixel.
    const QImage whole = Draw(b.X1, b.Y1, b.X2, b.Y2, 45, 45);
    const Quadrants all = Classify(whole, cx, cy);
    ASSERT_GT(all.UpperRight, 20);
    ASSERT_GT(all.Others, 3 * all.UpperRight - 20);
    EXPECT_TRUE(Draw(b.X1, b.Y1, b.X2, b.Y2, 0, 360) == whole);
    EXPECT_TRUE(Draw(b.X1, b.Y1, b.X2, b.Y2, -90, 270) == whole);

    const Quadrants ur = Classify(Draw(b.X1, b.Y1, b.X2, b.Y2, 0, 90), cx, cy);
    // A partial arc and the whole ellipse are split into curves differently: a pixel may differ.
    EXPECT_NEAR(ur.UpperRight, all.UpperRight, 2) << b.X2;
    EXPECT_EQ(ur.Others, 0) << b.X2;
    // From 90 to 0 the arc runs on clockwise through the bottom and the left, 270 degrees, so it
    // is the complement of the one before.
    const Quadrants rest = Classify(Draw(b.X1, b.Y1, b.X2, b.Y2, 90, 0), cx, cy);
    EXPECT_EQ(rest.UpperRight, 0) << b.X2;
    EXPECT_NEAR(rest.Others, all.Others, 2) << b.X2;
  }
}

// Bearings are true directions from the centre, not angles along the ellipse: on a flat ellipse
// the 45 degree ray meets the curve far nearer the top than the parametric 45 degrees would.
TEST_F(Arc, BearingsAreRaysFromTheCentre) {
  const QImage img = Draw(0, 0, 300, 100, 0, 45);  // centre (150, 50); ray meets it near (197, 3)
  int maxX = 0, minX = W;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (img.pixel(x, y) & 0xFFFFFF) maxX = std::max(maxX, x), minX = std::min(minX, x);
  EXPECT_NEAR(minX, 150, 1);
  // The parametric reading would end at 150 + 150 * 0.707, about 256, far outside the tolerance.
  EXPECT_NEAR(maxX, 197, 2);
}

TEST_F(Arc, WidePenArc) {
  const QImage thin = Draw(100, 50, 200, 150, 0, 0);
  const QImage wide = Draw(100, 50, 200, 150, 0, 0, 9);
  int thick = 0;
  for (int y = 0; y < H; ++y) thick += (wide.pixel(150, y) & 0xFFFFFF) != 0;
  EXPECT_EQ(thick, 18);  // top and bottom of the ring
  EXPECT_EQ(wide.pixel(150, 100) & 0xFFFFFF, 0u);
  EXPECT_NE(thin, wide);
}

// Boxes of +-2e9: only the part near the bitmap is computed, and it is where the curve runs.
// A pen so wide that the disc it paints around a point of the arc holds the whole overlay
// paints every pixel, for part of an ellipse as for the whole one (where the library's stroker
// gives up and paints nothing).
TEST_F(Arc, APenCoveringTheOverlayPaintsEveryPixel) {
  struct Case {
    int32_t X1, Y1, X2, Y2;
    float A1, A2;
    int32_t Width;
  } cases[] = {
      {300, 100, 340, 140, 0, 0, 2000000000}, {300, 100, 340, 140, 10, 80, 1500}, {0, 0, 20, 20, 90, 180, 1420},
      {600, 250, 640, 288, 0, 360, 1450},     {-50, -50, 50, 50, 0, 90, 1600},    {310, 140, 330, 150, 45, 46, 800},
  };
  // In the last case the pen reaches 400 pixels from an arc near (324,141), and the farthest
  // corner, (0,288), is about 356 away, so one point of the arc is enough.
  for (const Case& k : cases) {
    const QImage got = Draw(k.X1, k.Y1, k.X2, k.Y2, k.A1, k.A2, k.Width);
    int red = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) red += (got.pixel(x, y) & 0xFFFFFF) == Red;
    EXPECT_EQ(red, W * H) << k.X1 << "," << k.Y1 << " " << k.X2 << "," << k.Y2 << " w" << k.Width;
  }
}

TEST_F(Arc, HugeBoxes) {
  EXPECT_EQ(Classify(Draw(-2000000000, -2000000000, 2000000000, 2000000000, 0, 0), 0, 0).Total, 0);
  EXPECT_EQ(Classify(Draw(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 10, 300, 1000000), 0, 0).Total, 0);

  // A circle of radius 1e9 whose top touches (320, 144): across the bitmap it is row 144.
  const int32_t r = 1000000000;
  // Over the 320 pixels to either side the circle drops by 320 * 320 / 2e9, about 0.00005, so the
  // row is flat. The box bottom, 144 + 2e9, still fits in int32_t.
  const QImage whole = Draw(320 - r, 144, 320 + r, 144 + 2 * r, 0, 0);
  for (int x = 0; x < W; ++x) {
    ASSERT_EQ(whole.pixel(x, 144) & 0xFFFFFF, Red) << x;
    ASSERT_EQ(whole.pixel(x, 143) & 0xFFFFFF, 0u) << x;
    ASSERT_EQ(whole.pixel(x, 145) & 0xFFFFFF, 0u) << x;
  }
  const QImage right = Draw(320 - r, 144, 320 + r, 144 + 2 * r, 0, 90);  // clockwise from the top
  const QImage left = Draw(320 - r, 144, 320 + r, 144 + 2 * r, 90, 0);
  for (int x = 0; x < W; ++x) {
    // Both arcs have an end at the top, x = 320, where rounding decides which of them gets the
    // pixel, so the columns around it are not checked.
    if (std::abs(x - 320) <= 1) continue;
    EXPECT_EQ((right.pixel(x, 144) & 0xFFFFFF) == Red, x > 320) << x;
    EXPECT_EQ((left.pixel(x, 144) & 0xFFFFFF) == Red, x < 320) << x;
  }
  const QImage wide = Draw(320 - r, 144, 320 + r, 144 + 2 * r, 0, 0, 20);
  for (int x : {0, 320, 639}) {
    int thick = 0;
    for (int y = 0; y < H; ++y) thick += (wide.pixel(x, y) & 0xFFFFFF) != 0;
    EXPECT_EQ(thick, 20) << x;
  }

  // A FILL after it stops at the curve.
  GfxArc(st, 320 - r, 144, 320 + r, 144 + 2 * r, 0, 0);
  GfxFill(st, 10, 10);
  // Rows 0 to 143 are filled and row 144 is the curve itself, 145 rows in all; a gap in the curve
  // would let the fill through.
  EXPECT_EQ(Count(Red), W * 145);
  EXPECT_EQ(Px(10, 200), 0u);
}

TEST_F(Arc, HugePenOnAnArcCoversWhatItCrosses) {
  GfxInk(st, 255, 0, 0, 2000000000);
  GfxArc(st, 100, 50, 200, 150, 0, 90);
  EXPECT_EQ(Count(Red), W * H);
  GfxClear(st, 0, 0, W, H);
  GfxArc(st, -2000000000, -2000000000, 2000000000, 2000000000, 0, 0);  // far away
  GfxFill(st, 1, 1);
  EXPECT_EQ(Count(Red), W * H);
}

class Fill : public Overlay {
 protected:
  // Each side starts where the last one ended and both corners are included, so 20 to 60 gives a
  // closed frame 41 pixels wide. Here t is the top edge and hides the fixture's terminal.
  void Square(int32_t l, int32_t t, int32_t r, int32_t b) {
    GfxLine(st, l, t, r, t);
    GfxLine(st, r, t, r, b);
    GfxLine(st, r, b, l, b);
    GfxLine(st, l, b, l, t);
  }
  // An independent, plain 4-connected flood from (x, y) over non-border pixels.
  static QImage Reference(QImage img, int x, int y, uint32_t border) {
    std::deque<QPoint> todo{QPoint(x, y)};
    auto open = [&](QPoint p) {
      return p.x() >= 0 && p.y() >= 0 && p.x() < img.width() && p.y() < img.height() &&
             (img.pixel(p) & 0xFFFFFF) != border;
    };
    if (!open(todo.front())) return img;
    img.setPixel(todo.front(), 0xFF000000u | border);
    while (!todo.empty()) {
      const QPoint p = todo.front();
      todo.pop_front();
      // A pixel is painted when it is queued, not when it is taken out. Painted pixels have the
      // border colour, so open refuses them and none enters twice; that also ends the loop.
      for (QPoint n : {p + QPoint(1, 0), p - QPoint(1, 0), p + QPoint(0, 1), p - QPoint(0, 1)})
        if (open(n)) img.setPixel(n, 0xFF000000u | border), todo.push_back(n);
    }
    return img;
  }
};

TEST_F(Fill, InsideAClosedFigure) {
  Square(20, 20, 60, 60);
  GfxPlot(st, 0, 0);
  GfxInk(st, 0, 0, 255, 1);
  GfxPlot(st, 40, 40);  // another colour inside is painted over too
  GfxInk(st, 255, 0, 0, 1);
  GfxFill(st, 40, 40);
  // The frame and its inside make 41 * 41; the extra one is the red plot at (0,0), which lies
  // outside the frame.
  EXPECT_EQ(Count(Red), 41 * 41 + 1);
  EXPECT_EQ(Px(40, 40), Red);
  EXPECT_EQ(Px(19, 40), 0u);
  EXPECT_EQ(Px(61, 61), 0u);
  EXPECT_EQ(t.Overlay.BrushColor, 0u);
}

TEST_F(Fill, OnAnOpenOverlay) {
  GfxInk(st, 0, 0, 255, 1);
  GfxLine(st, 0, 100, 300, 100);  // not the pen colour of the fill: no border
  GfxInk(st, 255, 0, 0, 1);
  GfxFill(st, 320, 144);
  EXPECT_EQ(Count(Red), W * H);
}

TEST_F(Fill, OnABorderPixelOrOffTheBitmap) {
  Square(20, 20, 60, 60);
  const QImage before = Snapshot();
  for (QPoint p :
       {QPoint(20, 40), QPoint(60, 60), QPoint(-1, 5), QPoint(640, 5), QPoint(5, 288), QPoint(INT32_MIN, INT32_MAX)}) {
    GfxFill(st, p.x(), p.y());
    EXPECT_TRUE(t.Overlay.Bitmap() == before) << p.x() << "," << p.y();
  }
}

TEST_F(Fill, BrushIsBlackAfterwards) {
  GfxFill(st, 5, 5);
  EXPECT_EQ(t.Overlay.BrushColor, 0u);
  GfxClear(st, 0, 0, 10, 10);
  // The clear must paint black and not the last fill colour. Its right and bottom edges are
  // outside the box, so (10,10) stays red.
  EXPECT_EQ(Px(5, 5), 0u);
  EXPECT_EQ(Px(10, 10), Red);
}

// A serpentine of walls, diagonal steps and gaps, against the plain flood.
TEST_F(Fill, WindingRegionMatchesAPlainFlood) {
  // x / 20 alternates between even and odd: the wall at 10 leaves rows 0 to 19 open, the one at 30
  // rows 268 to 287, so the way through winds up and down.
  for (int x = 10; x < 600; x += 20) GfxLine(st, x, (x / 20) % 2 ? 0 : 20, x, (x / 20) % 2 ? 267 : 287);
  GfxLine(st, 0, 150, 287, 287 + 150);  // a diagonal: 4-connected fill does not leak through it
  GfxLine(st, 600, 0, 639, 287);
  GfxInk(st, 0, 255, 0, 1);
  for (int y = 5; y < H; y += 7) GfxLine(st, 100, y, 500, y + 3);  // not borders
  GfxInk(st, 255, 0, 0, 1);
  for (QPoint seed : {QPoint(15, 5), QPoint(5, 280), QPoint(620, 10)}) {
    // Worked out from the picture just before this fill, so later seeds start from what earlier
    // ones left. On a pixel already red both must do nothing.
    const QImage want = Reference(Snapshot(), seed.x(), seed.y(), Red);
    GfxFill(st, seed.x(), seed.y());
    EXPECT_TRUE(t.Overlay.Bitmap() == want) << seed.x() << "," << seed.y();
  }
}

class Scroll : public Overlay {
 protected:
  // The shift's rule: inside the box each pixel comes from the box, shifted, or is black.
  void ExpectShifted(const QImage& before, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t dx, int64_t dy) {
    const int64_t l = std::min(x1, x2), r = std::max(x1, x2), tp = std::min(y1, y2), b = std::max(y1, y2);
    auto inBox = [&](int64_t x, int64_t y) { return x >= l && x <= r && y >= tp && y <= b; };
    auto inBitmap = [&](int64_t x, int64_t y) { return x >= 0 && y >= 0 && x < W && y < H; };
    int wrong = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        uint32_t want = before.pixel(x, y) & 0xFFFFFF;
        if (inBox(x, y)) {
          // For box (10,10)-(109,59) moved by (7,-3), pixel (17,10) comes from (10,13), while
          // (16,10) would come from column 9, outside the box, and is black. The differences are
          // 64-bit since 5 - INT32_MIN does not fit an int.
          const int64_t sx = x - dx, sy = y - dy;
          want = inBox(sx, sy) && inBitmap(sx, sy) ? before.pixel(int(sx), int(sy)) & 0xFFFFFF : 0;
        }
        wrong += Px(x, y) != want;
      }
    EXPECT_EQ(wrong, 0) << x1 << "," << y1 << " " << x2 << "," << y2 << " by " << dx << "," << dy;
  }
};

TEST_F(Scroll, RightByTen) {
  Pattern();
  const QImage before = Snapshot();
  // Both corners belong to the box, unlike GfxClear, where the right and bottom edges do not:
  // columns 0 to 99 move, and column 100 and row 50 stay.
  GfxScroll(st, 0, 0, 99, 49, 10, 0);
  for (int y = 0; y < 50; ++y) {
    for (int x = 10; x < 100; ++x) ASSERT_EQ(Px(x, y), before.pixel(x - 10, y) & 0xFFFFFF) << x << "," << y;
    for (int x = 0; x < 10; ++x) ASSERT_EQ(Px(x, y), 0u);
    ASSERT_EQ(Px(100, y), before.pixel(100, y) & 0xFFFFFF);
  }
  for (int x = 0; x < W; ++x) ASSERT_EQ(Px(x, 50), before.pixel(x, 50) & 0xFFFFFF);
  EXPECT_EQ(t.Overlay.BrushColor, 0u);
}

TEST_F(Scroll, UpByFive) {
  Pattern();
  const QImage before = Snapshot();
  GfxScroll(st, 0, 0, 99, 49, 0, -5);
  for (int x = 0; x < 100; ++x) {
    for (int y = 0; y < 45; ++y) ASSERT_EQ(Px(x, y), before.pixel(x, y + 5) & 0xFFFFFF);
    for (int y = 45; y < 50; ++y) ASSERT_EQ(Px(x, y), 0u);
  }
  ExpectShifted(before, 0, 0, 99, 49, 0, -5);
}

TEST_F(Scroll, ShiftsAgainstTheRule) {
  struct Case {
    int32_t X1, Y1, X2, Y2, Dx, Dy;
  } cases[] = {
      {10, 10, 109, 59, 7, -3},
      {10, 10, 109, 59, -7, 3},
      {10, 10, 109, 59, 7, 3},
      {10, 10, 109, 59, -7, -3},
      {109, 59, 10, 10, 7, -3},
      {0, 0, 639, 287, 0, -12},
      {0, 0, 639, 287, 1, 1},
      {-50, -50, 699, 337, 10, 0},
      {-50, -50, 699, 337, -3, 8},
      {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 1, -1},
      {0, 0, 99, 49, 100, 0},
      {0, 0, 99, 49, 0, 50},
      {0, 0, 99, 49, -99, -49},
      {0, 0, 99, 49, 2000000000, 0},
      {0, 0, 99, 49, 0, -2000000000},
      {0, 0, 99, 49, 2000000000, -2000000000},
      {0, 0, 639, 287, INT32_MIN, INT32_MAX},
      {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MIN},
      {700, 0, 800, 100, 5, 5},
      {5, 5, 5, 5, 1, 0},
  };
  // A shift of (100,0) empties a box 100 wide; (-99,-49) leaves one pixel, the one from (99,49),
  // at (0,0). With a box from -50 and a shift of 10, columns 0 to 9 turn black, their source being
  // off the bitmap.
  for (const Case& c : cases) {
    Pattern();
    const QImage before = Snapshot();
    GfxScroll(st, c.X1, c.Y1, c.X2, c.Y2, c.Dx, c.Dy);
    ExpectShifted(before, c.X1, c.Y1, c.X2, c.Y2, c.Dx, c.Dy);
  }
}

TEST_F(Scroll, ZeroShiftChangesNothing) {
  Pattern();
  const QImage before = Snapshot();
  // A shift of nothing is not a change, so the count must stand still and not only the pixels.
  const uint64_t generation = t.Overlay.Generation;
  GfxScroll(st, 0, 0, 639, 287, 0, 0);
  EXPECT_TRUE(t.Overlay.Bitmap() == before);
  EXPECT_EQ(t.Overlay.Generation, generation);
}

TEST_F(Scroll, HugeShiftThenFill) {
  Pattern();
  GfxScroll(st, 0, 0, 99, 49, 2000000000, -2000000000);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) ASSERT_EQ(Px(x, y), 0u);
  GfxFill(st, 50, 25);  // nothing of the pattern is red, so nothing bounds it
  EXPECT_EQ(Count(Red), W * H);
}

TEST_F(Overlay, ClearBoxes) {
  struct Case {
    int32_t X1, Y1, X2, Y2;
    int L, T, R, B;
  } cases[] = {
      {0, 0, 640, 288, 0, 0, 640, 288}, {10, 10, 10, 20, 0, 0, 0, 0},
      {30, 30, 50, 50, 30, 30, 50, 50}, {50, 50, 30, 30, 30, 30, 50, 50},
      {-100, -100, 5, 7, 0, 0, 5, 7},   {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0, 0, 640, 288},
      {700, 0, 800, 100, 0, 0, 0, 0},   {600, 280, INT32_MAX, INT32_MAX, 600, 280, 640, 288},
  };
  for (const Case& c : cases) {
    TestTerminal fresh;
    GfxInk(fresh.St, 0, 255, 0, 1);
    GfxFill(fresh.St, 0, 0);
    GfxClear(fresh.St, c.X1, c.Y1, c.X2, c.Y2);
    int wrong = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // The box is half open: (30,30)-(50,50) clears 30 to 49 both ways, and equal x values
        // clear nothing. Corners given in reverse clear the same pixels.
        const bool cleared = x >= c.L && x < c.R && y >= c.T && y < c.B;
        wrong += fresh.OverlayPixel(x, y) != (cleared ? 0u : Green);
      }
    EXPECT_EQ(wrong, 0) << c.X1 << "," << c.Y1 << " " << c.X2 << "," << c.Y2;
    EXPECT_EQ(fresh.Overlay.BrushColor, 0u);
  }
}

TEST_F(Overlay, EveryDrawingPrimitiveMarksAChange) {
  const std::pair<const char*, std::function<void(TerminalState&)>> calls[] = {
      {"clear", [](TerminalState& s) { GfxClear(s, 0, 0, 10, 10); }},
      {"line", [](TerminalState& s) { GfxLine(s, 0, 0, 10, 10); }},
      {"arc", [](TerminalState& s) { GfxArc(s, 0, 0, 10, 10, 0, 0); }},
      {"plot", [](TerminalState& s) { GfxPlot(s, 1, 1); }},
      {"fill", [](TerminalState& s) { GfxFill(s, 1, 1); }},
      {"drawto", [](TerminalState& s) { GfxDrawTo(s, 5, 5); }},
      {"scroll", [](TerminalState& s) { GfxScroll(s, 0, 0, 10, 10, 1, 0); }},
  };
  for (const auto& [name, call] : calls) {
    // The calls share one terminal, so the fill starts on (1,1), which the line and the plot have
    // made red already. It paints nothing there, yet the count must rise.
    const uint64_t before = t.Overlay.Generation;
    call(st);
    EXPECT_GT(t.Overlay.Generation, before) << name;
  }
}

TEST_F(Overlay, PrimitivesWithoutACanvasDoNothing) {
  // These calls must cope with a null GfxCanvas, and none of them may create one.
  TerminalState bare;
  EXPECT_EQ(GfxWidth(bare), 0);
  GfxLine(bare, 0, 0, 10, 10);
  GfxArc(bare, 0, 0, 10, 10, 0, 0);
  GfxFill(bare, 0, 0);
  GfxScroll(bare, 0, 0, 10, 10, 1, 1);
  EXPECT_EQ(bare.GfxCanvas, nullptr);
}

// Compositing a part leaves the rest of the picture as it was, until the size changes.
TEST_F(Overlay, CompositingAPartTouchesOnlyThatPart) {
  GfxInk(st, 0, 255, 0, 1);
  GfxFill(st, 0, 0);
  DrawCell(st, 2, 2, 'Q');
  const QImage text = t.Render().copy();
  QImage out(text.size(), QImage::Format_RGB32);
  out.fill(0x123456);
  const QRect area(8, 12, 8, 12);
  CompositeLayers(text, t.Overlay.Bitmap(), out, area);
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x)
      ASSERT_EQ(out.pixel(x, y) & 0xFFFFFF, area.contains(x, y) ? Green : 0x123456u) << x << "," << y;
  QImage small(4, 4, QImage::Format_RGB32);
  // The target has the wrong size, so it is made anew and the area is ignored; (0,0) lies outside
  // the area and shows that.
  CompositeLayers(text, t.Overlay.Bitmap(), small, area);
  EXPECT_EQ(small.size(), text.size());
  EXPECT_EQ(small.pixel(0, 0) & 0xFFFFFF, Green) << "a resized picture is composited whole";
}

// Black overlay pixels show the text layer; every other colour covers it.
TEST_F(Overlay, CompositingShowsTextThroughBlack) {
  st.FgIndex = 15;
  DrawCell(st, 1, 1, 'A');
  DrawCell(st, 3, 1, 'B');
  const QImage text = t.Render().copy();
  QImage out;
  CompositeLayers(text, t.Overlay.Bitmap(), out);
  EXPECT_TRUE(out == text.convertToFormat(QImage::Format_RGB32));  // a black overlay hides nothing

  GfxInk(st, 0, 255, 0, 1);
  GfxFill(st, 0, 0);
  GfxInk(st, 0, 0, 0, 1);
  GfxClear(st, 0, 0, 8, 12);  // uncover cell (1,1) again
  CompositeLayers(text, t.Overlay.Bitmap(), out);
  int textShown = 0, covered = 0;
  for (int y = 0; y < text.height(); ++y)
    for (int x = 0; x < text.width(); ++x) {
      const uint32_t o = out.pixel(x, y) & 0xFFFFFF;
      if (x < 8 && y < 12) textShown += o == (text.pixel(x, y) & 0xFFFFFF);
      else covered += o == Green;
    }
  EXPECT_EQ(textShown, 8 * 12);
  EXPECT_EQ(covered, W * H - 8 * 12);
  // An empty cell would also match the text layer, so this makes sure that the 'A' is really
  // there.
  bool glyph = false;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 8; ++x) glyph |= (out.pixel(x, y) & 0xFFFFFF) != 0;
  EXPECT_TRUE(glyph);
}

}  // namespace
}  // namespace quorvel
