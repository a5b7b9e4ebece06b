// SPDX-License-Identifier: MIT
// CellStore and CellRenderer: the cells, their scrolling, and the pixels the renderer makes of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <random>
#include <set>
#include <vector>

#include "render/cell_render.h"
#include "surface/cell_store.h"
#include "surface/palette.h"

namespace quorvel {
namespace {

// A store with the renderer that shows it, as the window pairs them.
struct Screen : CellStore {
  // Keeps the picture between renders, while the inherited store keeps the cells and the note of
  // what changed.
  CellRenderer Renderer;
  // Returns a reference to the renderer's own image, which a later render may alter. A test that
  // compares before and after has to copy it.
  const QImage& Render() { return Renderer.Render(*this); }
};

// The three sizes with known cell dimensions: 8x12, 10x16 and 12x18 pixels.
constexpr int PointSizes[] = {9, 12, 14};

// Drops the top byte, which is 0xFF in an RGB32 pixel, so that the result can be compared with
// Palette entries.
uint32_t Rgb(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

// The pixels of one cell as 1 (text colour) and 0 (anything else), row by row.
std::vector<uint8_t> CellMask(Screen& cv, int col, int row) {
  const QImage& img = cv.Render();
  // The text colour is looked up from the cell itself. Text and background must differ, or the
  // whole cell would read as 1.
  const uint32_t fg = Palette[cv.At(col, row).Fg];
  std::vector<uint8_t> m;
  // Columns and rows count from 1 and pixels from 0, hence the minus one. Pixel x,y of the cell
  // lands at index y * width + x.
  for (int y = 0; y < cv.CellHeight(); ++y)
    for (int x = 0; x < cv.CellWidth(); ++x)
      m.push_back(Rgb(img, (col - 1) * cv.CellWidth() + x, (row - 1) * cv.CellHeight() + y) == fg);
  return m;
}

std::vector<uint8_t> GlyphMask(Screen& cv, uint8_t ch, uint8_t style) {
  // Reuses the top left cell, so many glyphs can be measured on one canvas, each replacing the
  // last. Colours 15 on 0 keep text and background apart.
  cv.PutGlyph(1, 1, ch, 15, 0, style);
  return CellMask(cv, 1, 1);
}

// A fresh canvas on which every cell of src is drawn once, directly.
void DrawReference(const Screen& src, Screen& ref) {
  // The size has to match first, since the images are compared pixel by pixel.
  ref.SetFontPoints(src.FontPoints());
  for (int row = 1; row <= Screen::Rows; ++row)
    for (int col = 1; col <= Screen::Cols; ++col) {
      const Cell c = src.At(col, row);
      ref.PutGlyph(col, row, c.Ch, c.Fg, c.Bg, c.Style);
    }
}

// First differing pixel, for a readable failure; an empty string when the images are equal.
std::string FirstDifference(const QImage& a, const QImage& b) {
  // Checked before the loops because they use the bounds of a for both images.
  if (a.size() != b.size()) return "sizes differ";
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (Rgb(a, x, y) != Rgb(b, x, y)) return "pixel " + std::to_string(x) + "," + std::to_string(y);
  return "";
}

TEST(CellStore, StartsBlankAndChanged) {
  Screen cv;
  EXPECT_TRUE(cv.HasChanges());
  EXPECT_EQ(cv.At(80, 24), (Cell{0x20, 15, 0, 0}));
  const QImage& img = cv.Render();
  EXPECT_FALSE(cv.HasChanges());
  EXPECT_EQ(img.format(), QImage::Format_RGB32);
  EXPECT_EQ(img.size(), QSize(640, 288));
  // A sample rather than every pixel. The steps 7 and 3 share no factor with the cell size 12 and
  // 8, so the points fall on varying places within the cells.
  for (int y = 0; y < img.height(); y += 7)
    for (int x = 0; x < img.width(); x += 3) ASSERT_EQ(Rgb(img, x, y), 0u);
}

TEST(CellStore, CellSizesPerFontSize) {
  struct Case {
    int points, w, h;
  } cases[] = {{9, 8, 12}, {12, 10, 16}, {14, 12, 18}};
  for (const auto& c : cases) {
    Screen cv;
    cv.PutGlyph(3, 2, 0xDB, 12, 0, 0);
    // Uses up the change left by PutGlyph, so that HasChanges below can come from nothing but the
    // new font size.
    cv.Render();
    cv.SetFontPoints(c.points);
    EXPECT_TRUE(cv.HasChanges());
    EXPECT_EQ(cv.FontPoints(), c.points);
    EXPECT_EQ(cv.CellWidth(), c.w);
    EXPECT_EQ(cv.CellHeight(), c.h);
    EXPECT_EQ(CellMetricsForPoints(c.points).Width, c.w);
    EXPECT_EQ(CellMetricsForPoints(c.points).Height, c.h);
    const QImage& img = cv.Render();
    ASSERT_EQ(img.size(), QSize(80 * c.w, 24 * c.h));
    // The cell kept its content and is painted at the new size: exactly its rectangle.
    for (int y = c.h - 1; y <= 2 * c.h; ++y)
      for (int x = 2 * c.w - 1; x <= 3 * c.w; ++x) {
        // At 12 points the cell in column 3, row 2 covers x 20 to 29 and y 16 to 31. The loops go
        // one pixel further on each side, to catch paint that spills over or falls short.
        const bool inside = x >= 2 * c.w && x < 3 * c.w && y >= c.h && y < 2 * c.h;
        ASSERT_EQ(Rgb(img, x, y), inside ? Palette[12] : Palette[0]) << c.points << " " << x << "," << y;
      }
  }
}

TEST(CellStore, FullBlockAndBlanksPaintOneColour) {
  struct Case {
    uint8_t ch;
    bool allText;
  } cases[] = {{0xDB, true}, {0x20, false}, {0x00, false}, {0xFF, false}};
  for (int points : PointSizes)
    for (const auto& c : cases) {
      Screen cv;
      cv.SetFontPoints(points);
      cv.PutGlyph(5, 7, c.ch, 11, 4, 0);
      const QImage& img = cv.Render();
      // Column 5, row 7 becomes 4 and 6 cells from the origin. The colours 11 and 4 differ from
      // the blank screen's, so an unpainted cell would fail too.
      for (int y = 6 * cv.CellHeight(); y < 7 * cv.CellHeight(); ++y)
        for (int x = 4 * cv.CellWidth(); x < 5 * cv.CellWidth(); ++x)
          ASSERT_EQ(Rgb(img, x, y), c.allText ? Palette[11] : Palette[4]) << points << " " << int(c.ch);
    }
}

TEST(CellStore, GlyphUsesExactlyTextAndBackgroundColour) {
  Screen cv;
  cv.PutGlyph(1, 1, 'A', 9, 4, 0);
  const QImage& img = cv.Render();
  // A set of the colours met: a blended edge pixel would add a third entry. The bounds 12 and 8
  // are the cell at the initial font size.
  std::set<uint32_t> colours;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 8; ++x) colours.insert(Rgb(img, x, y));
  EXPECT_EQ(colours, (std::set<uint32_t>{Palette[9], Palette[4]}));
}

TEST(CellStore, PrintableGlyphsAreDistinctAtEverySize) {
  for (int points : PointSizes) {
    Screen cv;
    cv.SetFontPoints(points);
    // Masks are compared whole. insert reports false when an earlier character gave the same
    // pixels, and the set starts anew for each font size.
    std::set<std::vector<uint8_t>> seen;
    for (int ch = 0x21; ch < 0x7F; ++ch) {
      const auto m = GlyphMask(cv, static_cast<uint8_t>(ch), 0);
      EXPECT_TRUE(std::count(m.begin(), m.end(), 1) > 0) << points << " " << char(ch);
      EXPECT_TRUE(seen.insert(m).second) << points << " " << char(ch) << " looks like another glyph";
    }
  }
}

TEST(CellStore, UnderlineIsTheBottomRowOverTheGlyph) {
  for (int points : PointSizes) {
    Screen cv;
    cv.SetFontPoints(points);
    const int w = cv.CellWidth(), h = cv.CellHeight();
    // A letter, a blank and a horizontal line, each normal and bold: the underline must appear
    // without any glyph under it and leave the rows above as they were.
    for (uint8_t ch : {uint8_t('a'), uint8_t(' '), uint8_t(0xC4)})
      for (uint8_t bold : {uint8_t(0), uint8_t(StyleBold)}) {
        const auto plain = GlyphMask(cv, ch, bold);
        const auto under = GlyphMask(cv, ch, bold | StyleUnderline);
        // At 8x12 the last row begins at index 88. From there on every pixel must be lit, and
        // before it the mask must equal the plain one.
        for (int i = 0; i < w * h; ++i)
          ASSERT_EQ(under[i], i >= (h - 1) * w ? 1 : plain[i]) << points << " " << int(ch) << " " << i;
      }
  }
}

TEST(CellStore, BoldIsHeavierThanNormal) {
  for (int points : PointSizes) {
    Screen cv;
    cv.SetFontPoints(points);
    for (uint8_t ch : {'A', 'H', 'm', 'e', '1'}) {
      const auto normal = GlyphMask(cv, ch, 0);
      const auto bold = GlyphMask(cv, ch, StyleBold);
      EXPECT_NE(normal, bold) << points << " " << ch;
      // Differing pixels are not enough, since a shifted glyph would differ as well. Bold must
      // light more of them.
      EXPECT_GT(std::count(bold.begin(), bold.end(), 1), std::count(normal.begin(), normal.end(), 1))
          << points << " " << ch;
    }
  }
}

// The lit pixels along one edge of a glyph, as a bit pattern.
struct Edges {
  // Bit y of Left and Right is pixel row y, bit x of Top and Bottom is pixel column x, both
  // counted from the top left. The tallest cell has 18 rows, which fits in 32 bits.
  uint32_t Left = 0, Right = 0, Top = 0, Bottom = 0;
};
Edges EdgesOf(const std::vector<uint8_t>& m, int w, int h) {
  Edges e;
  for (int y = 0; y < h; ++y) {
    e.Left |= uint32_t{m[y * w]} << y;
    e.Right |= uint32_t{m[y * w + w - 1]} << y;
  }
  for (int x = 0; x < w; ++x) {
    e.Top |= uint32_t{m[x]} << x;
    e.Bottom |= uint32_t{m[(h - 1) * w + x]} << x;
  }
  return e;
}

// Any line leaving a box-drawing cell meets every line of its kind entering the next cell.
TEST(CellStore, BoxDrawingLinesJoinTheirNeighbours) {
  for (int points : PointSizes) {
    Screen cv;
    cv.SetFontPoints(points);
    const int w = cv.CellWidth(), h = cv.CellHeight();
    // Sets, so the many characters that share an edge pattern fold into one entry and what remains
    // is the list of distinct patterns.
    std::set<uint32_t> left, right, top, bottom;
    for (int ch = 0xB3; ch <= 0xDA; ++ch) {
      const Edges e = EdgesOf(GlyphMask(cv, static_cast<uint8_t>(ch), 0), w, h);
      left.insert(e.Left), right.insert(e.Right), top.insert(e.Top), bottom.insert(e.Bottom);
    }
    const auto single = [](uint32_t bits) { return std::popcount(bits) == 1; };
    // Two lit pixels with one between them. Bits 3 and 5 give 101000, which shifted right by two
    // is 001010, and the two share bit 3. Neighbouring bits would share none.
    const auto twoApart = [](uint32_t bits) { return std::popcount(bits) == 2 && (bits & (bits >> 2)); };
    // Each edge shows nothing, the single line or the double line, the same on opposite sides.
    EXPECT_EQ(left, right) << points;
    EXPECT_EQ(top, bottom) << points;
    // Must be an ASSERT: the iterator below reads three entries without looking for the end.
    ASSERT_EQ(left.size(), 3u) << points;
    ASSERT_EQ(top.size(), 3u) << points;
    for (const auto* s : {&left, &top}) {
      // A set runs in ascending order, so the empty pattern comes first. Which of the other two is
      // smaller depends on where the lines lie, so both orders are accepted.
      auto it = s->begin();
      EXPECT_EQ(*it++, 0u);
      const uint32_t a = *it++, b = *it;
      EXPECT_TRUE((single(a) && twoApart(b)) || (single(b) && twoApart(a))) << points;
    }
    // The single line runs between the rails of the double line, so mixed junctions line up.
    const Edges hSingle = EdgesOf(GlyphMask(cv, 0xC4, 0), w, h);
    const Edges hDouble = EdgesOf(GlyphMask(cv, 0xCD, 0), w, h);
    // Shifting the single line one pixel each way gives the two rails. A line at bit 5 (32) gives
    // bits 4 and 6 (16 + 64 = 80).
    EXPECT_EQ(hDouble.Left, (hSingle.Left << 1) | (hSingle.Left >> 1)) << points;
    const Edges vSingle = EdgesOf(GlyphMask(cv, 0xB3, 0), w, h);
    const Edges vDouble = EdgesOf(GlyphMask(cv, 0xBA, 0), w, h);
    EXPECT_EQ(vDouble.Top, (vSingle.Top << 1) | (vSingle.Top >> 1)) << points;
  }
}

TEST(CellStore, HorizontalLinesSideBySideMakeOneUnbrokenLine) {
  for (int points : PointSizes) {
    Screen cv;
    cv.SetFontPoints(points);
    // Odd columns are bold and even ones normal, so a bold line of another height or thickness
    // would show at the joins.
    for (int col = 3; col <= 12; ++col) cv.PutGlyph(col, 4, 0xC4, 14, 1, col % 2 ? StyleBold : 0);
    const QImage& img = cv.Render();
    int unbroken = 0;
    for (int y = 3 * cv.CellHeight(); y < 4 * cv.CellHeight(); ++y) {
      bool all = true;
      // One background pixel anywhere in the ten cells spoils the row, including those at the cell
      // borders.
      for (int x = 2 * cv.CellWidth(); x < 12 * cv.CellWidth(); ++x) all = all && Rgb(img, x, y) == Palette[14];
      unbroken += all;
    }
    // Exactly one: zero would mean a gap, and two a line thicker than one pixel.
    EXPECT_EQ(unbroken, 1) << points;
  }
}

TEST(CellStore, ShadesTileAcrossCells) {
  for (int points : PointSizes) {
    Screen cv;
    cv.SetFontPoints(points);
    for (int col = 1; col <= 4; ++col)
      for (int row = 1; row <= 3; ++row) cv.PutGlyph(col, row, 0xB1, 15, 0, 0);
    const QImage& img = cv.Render();
    // A medium shade is a checkerboard over the whole area, cell borders included.
    const uint32_t first = Rgb(img, 0, 0);
    // Coordinates run over the whole block of 4 by 3 cells, not within a cell, so a pattern that
    // restarted out of step at a border would fail. The XOR relies on colours 15 and 0 being
    // complements.
    for (int y = 0; y < 3 * cv.CellHeight(); ++y)
      for (int x = 0; x < 4 * cv.CellWidth(); ++x)
        ASSERT_EQ(Rgb(img, x, y), (x + y) % 2 ? (first ^ 0xFFFFFF) : first) << points << " " << x << "," << y;
  }
}

TEST(CellStore, ChangesAfterARenderArePainted) {
  Screen cv;
  cv.PutGlyph(10, 10, 0xDB, 2, 0, 0);
  cv.Render();
  // Same cell and character, another colour: a change of colour alone has to count as a change.
  cv.PutGlyph(10, 10, 0xDB, 5, 0, 0);
  EXPECT_TRUE(cv.HasChanges());
  const QImage& img = cv.Render();
  EXPECT_FALSE(cv.HasChanges());
  // The pixel at 75,113, inside the cell that spans x 72 to 79 and y 108 to 119.
  EXPECT_EQ(Rgb(img, 9 * 8 + 3, 9 * 12 + 5), Palette[5]);
}

// What a render painted bounds every pixel it changed, so a view may show just that part anew.
TEST(CellStore, ARenderTellsWhichCellsItPainted) {
  Screen cv;
  cv.Render();
  // A first render may report the whole picture or a null rectangle, so callers cannot rely on
  // either one.
  EXPECT_TRUE(cv.Renderer.Painted().isNull() ||
              cv.Renderer.Painted() == QRect(0, 0, cv.PixelWidth(), cv.PixelHeight()));
  cv.Render();
  EXPECT_TRUE(cv.Renderer.Painted().isEmpty()) << "nothing changed, nothing painted";
  cv.PutGlyph(5, 3, 'x', 7, 0, 0);
  cv.PutGlyph(9, 3, 'y', 7, 0, 0);
  // A deep copy, since Image gives the renderer's own picture and the next render paints into it.
  const QImage before = cv.Renderer.Image().copy();
  const QImage after = cv.Render().copy();
  const QRect painted = cv.Renderer.Painted();
  // One rectangle from column 5 to column 9 of row 3, at 8x12 pixels 32,24 with size 40x12. The
  // untouched cells 6 to 8 are inside it, which is allowed: the bound may be wider than the
  // change.
  EXPECT_EQ(painted, QRect(4 * cv.CellWidth(), 2 * cv.CellHeight(), 5 * cv.CellWidth(), cv.CellHeight()));
  for (int y = 0; y < after.height(); ++y)
    for (int x = 0; x < after.width(); ++x)
      if (!painted.contains(x, y)) {
        ASSERT_EQ(after.pixel(x, y), before.pixel(x, y)) << x << "," << y;
      }
  // Almost every cell is blank and looks the same afterwards, yet the whole picture is reported.
  cv.ScrollBox(1, 1, 80, 24, 1, 0);
  cv.Render();
  EXPECT_EQ(cv.Renderer.Painted(), QRect(0, 0, cv.PixelWidth(), cv.PixelHeight())) << "a scroll moves every row";
}

// Row by row, two changes far apart cover only their own cells, and every changed pixel lies in
// them: the echo in row 1 does not bring in the rows down to a stream's row 20.
TEST(CellStore, TheRegionPaintedHoldsOnlyTheChangedRows) {
  Screen cv;
  cv.Render();
  cv.PutGlyph(1, 1, 'e', 7, 0, 0);
  for (int col = 1; col <= 24; ++col) cv.PutGlyph(col, 20, '0', 7, 0, 0);
  const QImage before = cv.Renderer.Image().copy();
  const QImage after = cv.Render().copy();
  const int w = cv.CellWidth(), h = cv.CellHeight();
  // Two separate parts, at 8x12 one cell at 0,0 and a strip of 192x12 at 0,228. A single rectangle
  // round both would have covered 20 rows.
  EXPECT_EQ(cv.Renderer.PaintedRegion(), QRegion(0, 0, w, h) + QRegion(0, 19 * h, 24 * w, h));
  for (int y = 0; y < after.height(); ++y)
    for (int x = 0; x < after.width(); ++x)
      if (!cv.Renderer.PaintedRegion().contains(QPoint(x, y))) {
        ASSERT_EQ(after.pixel(x, y), before.pixel(x, y)) << x << "," << y;
      }
  cv.ScrollBox(1, 1, 80, 24, 1, 0);
  cv.Render();
  EXPECT_EQ(cv.Renderer.PaintedRegion(), QRegion(0, 0, cv.PixelWidth(), cv.PixelHeight()));
}

TEST(CellStore, AnImageKeptByTheCallerDoesNotChangeLater) {
  Screen cv;
  cv.PutGlyph(1, 1, 0xDB, 9, 0, 0);
  // Held by value. QImage shares its pixels until one side is written to, so the renderer must
  // leave this copy its old pixels when it paints again.
  const QImage kept = cv.Render();
  cv.PutGlyph(1, 1, 0xDB, 10, 0, 0);
  cv.ScrollBox(1, 1, 80, 24, 1, 3);
  const QImage& now = cv.Render();
  EXPECT_EQ(Rgb(kept, 0, 0), Palette[9]);
  EXPECT_EQ(Rgb(kept, 0, 12 * 23), Palette[0]);
  EXPECT_EQ(Rgb(now, 0, 12 * 23), Palette[3]);
}

TEST(CellStore, ScrollMovesRowsAndBlanksTheExposedRow) {
  for (int dir : {1, -1}) {
    Screen cv;
    // Row 1 holds 'B', row 2 'C' and so on, so the character tells which row a cell came from.
    for (int row = 1; row <= 24; ++row) cv.PutGlyph(1, row, static_cast<uint8_t>('A' + row), row % 16, 0, 0);
    // Gives the renderer a picture from before the scroll. Without it the final render would have
    // no old rows to deal with.
    cv.Render();
    cv.ScrollBox(1, 1, 80, 24, dir, 6);
    for (int row = 1; row <= 24; ++row) {
      // A direction of 1 moves the text up: row 1 now shows what row 2 had, and row 24 has no
      // source and is blanked. With -1 it is row 1 that is blanked.
      const int from = row + dir;
      if (from < 1 || from > 24) EXPECT_EQ(cv.At(1, row), (Cell{0x20, 15, 6, 0}));
      else EXPECT_EQ(cv.At(1, row).Ch, 'A' + from);
    }
    Screen ref;
    DrawReference(cv, ref);
    EXPECT_EQ(FirstDifference(cv.Render(), ref.Render()), "") << dir;
  }
}

// The same operations on a plain 80 x 24 array of cells, moving cells one by one.
struct ModelScreen {
  std::array<std::array<Cell, 80>, 24> cells{};
  // Takes positions counted from 1, like the store, and turns them into array indexes.
  Cell& at(int col, int row) { return cells[row - 1][col - 1]; }
  void Fill(int l, int t, int r, int b, uint8_t bg) {
    for (int row = t; row <= b; ++row)
      for (int col = l; col <= r; ++col) at(col, row) = Cell{0x20, 15, bg, 0};
  }
  void Scroll(int l, int t, int r, int b, int dir, uint8_t bg) {
    // The copy runs in the direction that reads a row before it is overwritten, downwards from the
    // top for 1 and upwards from the bottom for -1. The other way round, one row would be smeared
    // over the box.
    if (dir == 1)
      for (int row = t; row < b; ++row)
        for (int col = l; col <= r; ++col) at(col, row) = at(col, row + 1);
    else
      for (int row = b; row > t; --row)
        for (int col = l; col <= r; ++col) at(col, row) = at(col, row - 1);
    // In a box of a single row both copy loops do nothing, and this row is the box itself, so it
    // is simply blanked.
    const int exposed = dir == 1 ? b : t;
    Fill(l, exposed, r, exposed, bg);
  }
};

// Random drawing, filling and scrolling, rendered now and then: the cells match the model and the
// final picture equals a canvas on which the final cells were drawn once each.
TEST(CellStore, AnySequenceOfOperationsLooksLikeTheCellsDrawnAtOnce) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    // A fixed seed makes a failing run repeatable with the same library, and the messages below
    // print it.
    std::mt19937 rng(seed);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Screen cv;
    ModelScreen model;
    model.Fill(1, 1, 80, 24, 0);
    cv.SetFontPoints(PointSizes[seed % 3]);
    for (int step = 0; step < 400; ++step) {
      // Out of 100: 55 draw a cell, 10 erase a box, 25 scroll, 9 render and 1 changes the font
      // size.
      const int op = pick(0, 99);
      if (op < 55) {
        const int col = pick(1, 80), row = pick(1, 24);
        const Cell c{static_cast<uint8_t>(pick(0, 255)), static_cast<uint8_t>(pick(0, 15)),
                     static_cast<uint8_t>(pick(0, 15)), static_cast<uint8_t>(pick(0, 3))};
        cv.PutGlyph(col, row, c.Ch, c.Fg, c.Bg, c.Style);
        model.at(col, row) = c;
      } else if (op < 65) {
        // r is drawn from l upwards and b from t upwards, so the box has at least one cell and
        // stays on the screen.
        const int l = pick(1, 80), r = pick(l, 80), t = pick(1, 24), b = pick(t, 24);
        const auto bg = static_cast<uint8_t>(pick(0, 15));
        cv.EraseBox(l, t, r, b, bg);
        model.Fill(l, t, r, b, bg);
      } else if (op < 90) {
        // Half of the scrolls span the full width, far more than free choice of both sides would
        // give.
        const bool fullWidth = pick(0, 1);
        const int l = fullWidth ? 1 : pick(1, 80), r = fullWidth ? 80 : pick(l, 80);
        // Two times out of three the top is row 1, and likewise the bottom is row 24, so
        // full-height scrolls are common and partial ones still occur.
        const int t = pick(0, 2) ? 1 : pick(1, 24), b = pick(0, 2) ? 24 : pick(t, 24);
        const int dir = pick(0, 1) ? 1 : -1;
        const auto bg = static_cast<uint8_t>(pick(0, 15));
        cv.ScrollBox(l, t, r, b, dir, bg);
        model.Scroll(l, t, r, b, dir, bg);
      } else if (op < 99) {
        // Rendering at random moments leaves anything from no change to a long run of mixed ones
        // for the next render to catch up with.
        cv.Render();
      } else {
        cv.SetFontPoints(PointSizes[pick(0, 2)]);
      }
    }
    // The cells are checked first. Once they match, a difference between the pictures has to come
    // from the rendering.
    for (int row = 1; row <= 24; ++row)
      for (int col = 1; col <= 80; ++col)
        ASSERT_EQ(cv.At(col, row), model.at(col, row)) << "seed " << seed << " cell " << col << "," << row;
    Screen ref;
    DrawReference(cv, ref);
    ASSERT_EQ(FirstDifference(cv.Render(), ref.Render()), "") << "seed " << seed;
  }
}

TEST(CellStore, InvalidScrollDirectionChangesNothing) {
  Screen cv;
  cv.PutGlyph(4, 4, 'x', 7, 0, 0);
  for (int dir : {0, 2, -2}) {
    cv.ScrollBox(1, 1, 80, 24, dir, 5);
    EXPECT_EQ(cv.At(4, 4).Ch, 'x');
    // Row 24 would hold background 5 if a bad direction were treated as a scroll up, so the fill
    // is ruled out as well as the move.
    EXPECT_EQ(cv.At(1, 24), (Cell{0x20, 15, 0, 0}));
  }
}

TEST(CellStore, OneRowScrollBlanksThatRowOnly) {
  Screen cv;
  for (int row = 2; row <= 4; ++row) cv.PutGlyph(1, row, 'r', 7, 0, 0);
  // Top and bottom are the same row, so there is nothing to move and no neighbour may be pulled
  // in.
  cv.ScrollBox(1, 3, 80, 3, 1, 2);
  EXPECT_EQ(cv.At(1, 2).Ch, 'r');
  EXPECT_EQ(cv.At(1, 3), (Cell{0x20, 15, 2, 0}));
  EXPECT_EQ(cv.At(1, 4).Ch, 'r');
}

}  // namespace
}  // namespace quorvel
