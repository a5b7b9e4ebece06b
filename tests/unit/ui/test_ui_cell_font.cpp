// SPDX-License-Identifier: MIT
// The cell font as the windows show it: the text view over the screen, the command window's
// control bytes, and the screen's pixels on a high-density display.
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <algorithm>
#include <set>

#include "engine/text_screen.h"
#include "support/ui_fixture.h"
#include "surface/cp437.h"

namespace quorvel::test {
namespace {

// A widget drawn for a device of the given pixel ratio, as the window system would ask for it.
QImage PaintAt(QWidget* w, double dpr) {
  QImage img((QSizeF(w->size()) * dpr).toSize(), QImage::Format_RGB32);
  img.setDevicePixelRatio(dpr);
  img.fill(Qt::magenta);
  w->render(&img);
  return img;
}

class CellFontUi : public UiTest {
 protected:
  // Every byte value in turn over the whole screen, in the start colours.
  void FillWithEveryByte() {
    for (int i = 0; i < 80 * 24; ++i) DrawCell(St(), i % 80 + 1, i / 80 + 1, static_cast<uint8_t>(i % 256));
    Win().RenderNow();
  }
};

// Ink of the text view (dark on white) against ink of the screen (white on black), pixel by pixel.
TEST_F(CellFontUi, TextViewShowsTheScreensGlyphsOverTheirCells) {
  for (Qt::Key size : {Qt::Key_1, Qt::Key_2, Qt::Key_3}) {
    Type(size, Qt::AltModifier);
    FillWithEveryByte();
    const QImage screen = Win().Composite();
    Win().ClickEntry(Entry::TextView);
    ASSERT_TRUE(Form1->TextViewOpen());
    ASSERT_EQ(Win().TextViewPlace(), Win().ScreenPlace());
    Win().TextViewControl()->SetCaretWidth(0);  // the caret is no glyph
    const int w = CellWidth(St()), h = CellHeight(St());
    // At a ratio of 1 and of 2 (where each screen pixel is a 2 x 2 block of device pixels).
    for (int scale : {1, 2}) {
      const QImage view = PaintAt(Win().TextViewControl(), scale);
      ASSERT_EQ(view.size(), screen.size() * scale);
      std::set<int> differing;  // the bytes whose cells differ somewhere
      for (int y = 0; y < view.height(); ++y)
        for (int x = 0; x < view.width(); ++x) {
          const bool screenInk = qGray(screen.pixel(x / scale, y / scale)) >= 128;
          const bool viewInk = qGray(view.pixel(x, y)) < 128;
          if (screenInk != viewInk) differing.insert(((y / scale / h) * 80 + x / scale / w) % 256);
        }
      std::string bytes;
      for (int b : differing) bytes += " " + std::to_string(b);
      EXPECT_TRUE(differing.empty()) << "alt " << size - Qt::Key_0 << " ratio " << scale << ":" << bytes;
    }
    // Copying still gives the code page's characters.
    const QStringList lines = Win().TextViewText().split('\n');
    ASSERT_EQ(lines.size(), 24);
    // Qt's plain text gives a no-break space (0xFF) as a blank.
    for (int row = 1; row <= 24; ++row) {
      std::string bytes = Row(row);
      std::replace(bytes.begin(), bytes.end(), '\xFF', ' ');
      EXPECT_EQ(Utf8ToCp437(lines[row - 1].toStdString()), bytes) << row;
    }
    Type(Qt::Key_Return);
  }
}

// Each of the 33 control bytes reads differently in the command window, drawn in its own font
// with glyphs that font really has.
TEST_F(CellFontUi, CommandWindowControlBytesAreEachDrawnDifferently) {
  Win().ClickEntry(Entry::CommandWindow);
  for (int b = 0; b <= 32; ++b) Feed(std::string("\x10X") + static_cast<char>(b == 32 ? 0x7F : b) + "\r");
  Form2.FlushList();
  const QStringList lines = Form2.RichEdit1->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 34);
  const QFont font = Form2.RichEdit1->font();
  const QFontMetrics fm(font);
  std::set<QByteArray> pictures;
  for (int i = 1; i < lines.size(); ++i) {
    // What follows the X the entry began with, up to the end of the entry.
    const QString shown = lines[i].mid(lines[i].indexOf(QLatin1String(">X")) + 2);
    for (char32_t c : shown.toUcs4()) EXPECT_TRUE(fm.inFontUcs4(c)) << lines[i].toStdString();
    QImage img(fm.horizontalAdvance(shown) + 4, fm.height() + 4, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QPoint(2, 2 + fm.ascent()), shown);
    p.end();
    pictures.insert(QByteArray(reinterpret_cast<const char*>(img.constBits()), img.sizeInBytes()) +
                    QByteArray::number(img.width()));
  }
  EXPECT_EQ(pictures.size(), 33u);
}

TEST_F(CellFontUi, AtPixelRatioTwoEveryCellPixelIsATwoByTwoBlock) {
  FillWithEveryByte();
  Feed(
      "\x10"
      "LINE 3 5 200 90\r");
  Win().RenderNow();
  const QImage shown = Win().Composite();
  const QImage device = PaintAt(Win().PartOf(Part::TextLayer), 2.0);
  ASSERT_EQ(device.size(), shown.size() * 2);
  for (int y = 0; y < device.height(); ++y)
    for (int x = 0; x < device.width(); ++x) ASSERT_EQ(device.pixel(x, y), shown.pixel(x / 2, y / 2)) << x << "," << y;
}

// At every ratio the picture fills the widget's device pixels, each one the cell pixel under its
// centre: no blend, no black margin, and every cell edge where the widget's own cell edge falls.
TEST_F(CellFontUi, AtEveryRatioThePictureFillsItsAreaWithWholeCellPixels) {
  FillWithEveryByte();
  Feed(
      "\x10"
      "LINE 3 5 200 90\r");
  Win().RenderNow();
  const QImage shown = Win().Composite();
  for (double dpr : {1.0, 1.25, 1.5, 2.0, 2.5}) {
    const QImage device = PaintAt(Win().PartOf(Part::TextLayer), dpr);
    ASSERT_EQ(device.size(), (QSizeF(shown.size()) * dpr).toSize()) << dpr;
    for (int y = 0; y < device.height(); ++y)
      for (int x = 0; x < device.width(); ++x) {
        const int sx = std::min(shown.width() - 1, static_cast<int>((x + 0.5) / dpr));
        const int sy = std::min(shown.height() - 1, static_cast<int>((y + 0.5) / dpr));
        ASSERT_EQ(device.pixel(x, y), shown.pixel(sx, sy)) << dpr << " " << x << "," << y;
      }
  }
}

// What changed since the last paint is scaled again, and nothing else is needed for the device
// picture to match the new composite.
TEST_F(CellFontUi, AtAFractionalRatioAChangedCellIsScaledWithItsFrame) {
  FillWithEveryByte();
  const QImage before = PaintAt(Win().PartOf(Part::TextLayer), 1.5);
  MoveCursor(St(), 30, 10);
  Feed("\x1b[41mZ");
  Win().RenderNow();
  const QImage after = PaintAt(Win().PartOf(Part::TextLayer), 1.5);
  const QImage shown = Win().Composite();
  int changed = 0;
  for (int y = 0; y < after.height(); ++y)
    for (int x = 0; x < after.width(); ++x) {
      ASSERT_EQ(after.pixel(x, y), shown.pixel(static_cast<int>((x + 0.5) / 1.5), static_cast<int>((y + 0.5) / 1.5)));
      changed += after.pixel(x, y) != before.pixel(x, y);
    }
  EXPECT_GT(changed, 0);
  EXPECT_LE(changed, 12 * 18) << "only the one cell, 12 x 18 device pixels";
}

TEST(ScaleNearest, APartScalesOnlyTheDevicePixelsOverIt) {
  QImage src(4, 2, QImage::Format_RGB32);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) src.setPixel(x, y, qRgb(x * 60, y * 100, 7));
  QImage dst(6, 3, QImage::Format_RGB32);
  dst.fill(Qt::magenta);
  ScaleNearest(src, QRect(3, 1, 1, 1), dst);
  // Source pixel (3, 1) lies under device pixel (5, 2) only; the neighbours written for rounding
  // take their own source pixels, never a wrong one.
  EXPECT_EQ(dst.pixel(5, 2), src.pixel(3, 1));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x)
      if (dst.pixel(x, y) != qRgb(255, 0, 255)) {
        EXPECT_EQ(dst.pixel(x, y), src.pixel(static_cast<int>((x + 0.5) / 1.5), static_cast<int>((y + 0.5) / 1.5)))
            << x << "," << y;
      }
  EXPECT_EQ(dst.pixel(0, 0), qRgb(255, 0, 255)) << "far from the part: untouched";
  ScaleNearest(src, src.rect(), dst);
  EXPECT_EQ(dst.pixel(0, 0), src.pixel(0, 0));
  EXPECT_EQ(dst.pixel(2, 1), src.pixel(1, 1));
}

}  // namespace
}  // namespace quorvel::test
