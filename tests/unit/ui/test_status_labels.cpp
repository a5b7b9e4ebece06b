// SPDX-License-Identifier: MIT
// The blinking labels look exactly as plain labels do, whichever look they last kept.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QPalette>

#include "ui/status_labels.h"

namespace quorvel {
namespace {

void Colour(QWidget& w, QPalette::ColorRole role, QColor c) {
  QPalette p = w.palette();
  p.setColor(role, c);
  w.setPalette(p);
}

template <typename Label>
void Dress(Label& l, const QString& text) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(11);
  l.setFont(font);
  l.setTextFormat(Qt::PlainText);
  l.setText(text);
  l.resize(QFontMetrics(font).horizontalAdvance(text), 16);
  l.setAutoFillBackground(true);
}

QImage Look(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

TEST(CachedLabel, EveryLookIsAPlainLabelsWhicheverWasKept) {
  QLabel plain;
  CachedLabel cached;
  Dress(plain, QStringLiteral("  online  "));
  Dress(cached, QStringLiteral("  online  "));
  // Two looks in turn, then a third that pushes one out, then back: each paint must match.
  const QColor red(255, 0, 0), lime(0, 255, 0), green(0, 128, 0), black(0, 0, 0), white(255, 255, 255);
  struct Step {
    QColor Back, Text;
    const char* Caption;
  } steps[] = {{green, black, "  online  "}, {red, black, "  online  "},  {lime, black, "  online  "},
               {red, black, "  online  "},   {lime, white, "  online  "}, {red, black, "  online  "},
               {red, black, " offline  "},   {red, black, "  online  "},  {lime, black, "  online  "}};
  for (const Step& s : steps) {
    for (QLabel* l : {&plain, static_cast<QLabel*>(&cached)}) {
      Colour(*l, QPalette::Window, s.Back);
      Colour(*l, QPalette::WindowText, s.Text);
      l->setText(QString::fromLatin1(s.Caption));
    }
    const QImage want = Look(plain), got = Look(cached);
    ASSERT_FALSE(want.isNull());
    EXPECT_EQ(got, want) << s.Back.name().toStdString() << " " << s.Caption;
    // The text is really there: more than the background colour in the picture.
    bool inked = false;
    for (int y = 0; y < want.height() && !inked; ++y)
      for (int x = 0; x < want.width() && !inked; ++x) inked = want.pixelColor(x, y) != s.Back;
    EXPECT_TRUE(inked);
  }
}

// The running times change text ten times a second and paint from kept cells: each text, in each
// colour, at each scale, must be what a plain label paints, also in a font cells cannot stand for.
TEST(CellLabel, EveryTextIsAPlainLabelsAtEachScale) {
  const QColor back(0xF0, 0xF0, 0xF0), aqua(0, 0xFF, 0xFF), black(0, 0, 0), red(0xFF, 0, 0);
  struct Step {
    const char* Caption;
    QColor Back, Text;
  } steps[] = {{"00000", back, black}, {"000ms", back, black}, {"999ms", back, black},    {"01.0s", back, black},
               {"59.9s", back, black}, {">1min", back, black}, {"[000123]", aqua, black}, {"01.0s", red, back},
               {"(1,1)", back, black}, {"10.0s", back, black}};
  QFont sans = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  sans.setPixelSize(11);
  for (double ratio : {1.0, 2.0}) {
    for (bool proportional : {false, true}) {
      QLabel plain;
      CellLabel cells;
      for (QLabel* l : {&plain, static_cast<QLabel*>(&cells)}) {
        Dress(*l, QStringLiteral("00000"));
        if (proportional) l->setFont(sans);
      }
      for (const Step& s : steps) {
        const QString caption = QString::fromLatin1(s.Caption);
        for (QLabel* l : {&plain, static_cast<QLabel*>(&cells)}) {
          Colour(*l, QPalette::Window, s.Back);
          Colour(*l, QPalette::WindowText, s.Text);
          l->setText(caption);
          l->resize(l->fontMetrics().horizontalAdvance(caption), 14);
        }
        QPixmap want(plain.size() * ratio), got(cells.size() * ratio);
        for (QPixmap* p : {&want, &got}) {
          p->setDevicePixelRatio(ratio);
          p->fill(Qt::transparent);
        }
        plain.render(&want);
        cells.render(&got);
        ASSERT_FALSE(want.isNull());
        EXPECT_EQ(got.toImage(), want.toImage()) << s.Caption << " at " << ratio << (proportional ? " sans" : "");
      }
    }
  }
}

TEST(CursorMark, IsASolidBlockOfItsColourAndShowsTextOtherwise) {
  CursorMark mark(QStringLiteral("_"));
  QLabel plain(QStringLiteral("_"));
  for (QLabel* l : {static_cast<QLabel*>(&mark), &plain}) {
    Dress(*l, QStringLiteral("_"));
    l->resize(8, 12);
    Colour(*l, QPalette::Window, Qt::red);
    Colour(*l, QPalette::WindowText, Qt::red);
  }
  QImage solid(8, 12, QImage::Format_RGB32);
  solid.fill(Qt::red);
  EXPECT_EQ(Look(mark), solid);
  EXPECT_EQ(Look(plain), solid) << "what a plain label shows too";
  // Another text colour: the caption is painted as by a plain label.
  for (QLabel* l : {static_cast<QLabel*>(&mark), &plain}) {
    Colour(*l, QPalette::WindowText, Qt::white);
    l->setText(QStringLiteral("X"));
  }
  EXPECT_EQ(Look(mark), Look(plain));
  EXPECT_NE(Look(mark), solid);
}

// Put out, the mark is clear and what lies under it shows; lit again, it is the red block.
TEST(CursorMark, GoesOutAndLightsWithoutHiding) {
  QWidget under;
  under.resize(32, 24);
  Colour(under, QPalette::Window, Qt::blue);
  under.setAutoFillBackground(true);
  auto* mark = new CursorMark(QStringLiteral("_"), &under);
  Dress(*mark, QStringLiteral("_"));
  mark->setGeometry(8, 6, 8, 12);
  Colour(*mark, QPalette::Window, Qt::red);
  Colour(*mark, QPalette::WindowText, Qt::red);
  const QPoint inside(12, 12);
  EXPECT_EQ(Look(under).pixelColor(inside), QColor(Qt::red));
  for (bool lit : {false, true, false, true}) {
    mark->SetLit(lit);
    EXPECT_EQ(mark->Lit(), lit);
    EXPECT_FALSE(mark->isHidden());
    EXPECT_EQ(Look(under).pixelColor(inside), lit ? QColor(Qt::red) : QColor(Qt::blue));
  }
}

}  // namespace
}  // namespace quorvel
