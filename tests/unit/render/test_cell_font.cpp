// SPDX-License-Identifier: MIT
// The cell font: every byte its own glyph at every size, the faces' bold, and the table's source.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <algorithm>
#include <map>
#include <vector>

#include "render/cell_font.h"
#include "render/cell_render.h"
#include "surface/cell_store.h"
#include "surface/palette.h"

namespace quorvel {
namespace {

constexpr int PointSizes[] = {9, 12, 14};

// A store with the renderer that shows it, as the window pairs them.
struct Screen : CellStore {
  CellRenderer Renderer;
  const QImage& Render() { return Renderer.Render(*this); }
};

// The ink of every byte's cell, read back from the rendered screen: bytes 0..255 fill rows 1..4
// of 80 cells (the first 256 cells), drawn white on black in the given style.
std::vector<std::vector<uint8_t>> RenderedGlyphs(Screen& cv, uint8_t style) {
  for (int i = 0; i < 256; ++i) cv.PutGlyph(i % 80 + 1, i / 80 + 1, static_cast<uint8_t>(i), 15, 0, style);
  const QImage& img = cv.Render();
  std::vector<std::vector<uint8_t>> glyphs(256);
  for (int i = 0; i < 256; ++i)
    for (int y = 0; y < cv.CellHeight(); ++y)
      for (int x = 0; x < cv.CellWidth(); ++x)
        glyphs[i].push_back((img.pixel((i % 80) * cv.CellWidth() + x, (i / 80) * cv.CellHeight() + y) & 0xFFFFFF) ==
                            Palette[15]);
  return glyphs;
}

bool IsBlank(uint8_t b) { return b == 0x00 || b == 0x20 || b == 0xFF; }

TEST(CellFont, EveryByteDrawsAGlyphOfItsOwnAtEverySize) {
  for (int points : PointSizes)
    for (uint8_t style : {uint8_t{0}, uint8_t{StyleBold}}) {
      Screen cv;
      cv.SetFontPoints(points);
      const auto glyphs = RenderedGlyphs(cv, style);
      std::map<std::vector<uint8_t>, int> seen;
      for (int b = 0; b < 256; ++b) {
        const bool inked = std::count(glyphs[b].begin(), glyphs[b].end(), 1) > 0;
        EXPECT_EQ(inked, !IsBlank(static_cast<uint8_t>(b))) << points << "pt style " << int(style) << " byte " << b;
        if (IsBlank(static_cast<uint8_t>(b))) continue;
        const auto [it, fresh] = seen.emplace(glyphs[b], b);
        EXPECT_TRUE(fresh) << points << "pt style " << int(style) << ": byte " << b << " looks like byte "
                           << it->second;
      }
    }
}

// The letters that once lost their accents, and the integral top that once looked like a bar.
TEST(CellFont, AccentedCapitalsKeepTheirAccents) {
  const std::pair<uint8_t, uint8_t> pairs[] = {{0x8E, 'A'}, {0x8F, 'A'}, {0x90, 'E'}, {0x99, 'O'},
                                               {0x9A, 'U'}, {0xA5, 'N'}, {0xF4, 0xB3}};
  for (int points : PointSizes) {
    Screen cv;
    cv.SetFontPoints(points);
    const auto glyphs = RenderedGlyphs(cv, 0);
    for (auto [accented, plain] : pairs) {
      const auto& a = glyphs[accented];
      const auto& p = glyphs[plain];
      // A letter's accent shows as ink above the plain letter's top.
      const int w = cv.CellWidth();
      const auto firstInkRow = [w](const std::vector<uint8_t>& m) {
        return static_cast<int>(std::find(m.begin(), m.end(), 1) - m.begin()) / w;
      };
      if (plain != 0xB3) {
        EXPECT_LT(firstInkRow(a), firstInkRow(p)) << points << " " << int(accented);
      }
      EXPECT_NE(a, p) << points << " " << int(accented);
    }
  }
}

// Where a face has no heavier weight of its own, bold is still heavier and stays in the cell.
TEST(CellFont, BoldIsHeavierForEveryLetterAndDigit) {
  for (int points : PointSizes) {
    Screen cv;
    cv.SetFontPoints(points);
    const auto normal = RenderedGlyphs(cv, 0);
    const auto bold = RenderedGlyphs(cv, StyleBold);
    for (int b = '0'; b <= 'z'; ++b) {
      if (!std::isalnum(b)) continue;
      EXPECT_GT(std::count(bold[b].begin(), bold[b].end(), 1), std::count(normal[b].begin(), normal[b].end(), 1))
          << points << " " << char(b);
    }
  }
}

// The compiled-in table is what the generator makes of Debian's font files, where they are here.
TEST(CellFont, TableIsTheGeneratorsOutput) {
  const QString fontDir = QStringLiteral("/usr/share/fonts/X11/misc");
  if (!QFile::exists(fontDir + "/ter-u12n_unicode.pcf.gz"))
    GTEST_SKIP() << "xfonts-terminus is not installed; the table cannot be made again here";
  QProcess gen;
  gen.start(QStringLiteral("python3"), {QStringLiteral(QUORVEL_SOURCE_DIR "/tools/gen_cell_font.py"), fontDir});
  ASSERT_TRUE(gen.waitForFinished(60000));
  ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();
  QFile committed(QStringLiteral(QUORVEL_SOURCE_DIR "/src/render/cell_font_data.cpp"));
  ASSERT_TRUE(committed.open(QIODevice::ReadOnly));
  EXPECT_TRUE(gen.readAllStandardOutput() == committed.readAll());
}

}  // namespace
}  // namespace quorvel
