// SPDX-License-Identifier: MIT
// The command window stays beside the main window as the main window grows and shrinks with the
// cell font, until the user moves it.
#include <QScreen>

#include "render/cell_font.h"
#include "support/ui_fixture.h"

namespace quorvel::test {
namespace {

class CommandWindowPlace : public UiTest {
 protected:
  // Shows the command window with the main window in the screen's top left corner; false when
  // the screen has no room beside the main window at its largest font used here.
  bool ShowBeside() {
    const QRect screen = Form1->screen()->availableGeometry();
    Form1->move(screen.topLeft());
    const CellMetrics cell = CellMetricsForPoints(12);
    const QRect largest(screen.topLeft(), QSize(80 * cell.Width, 16 + 24 * cell.Height));
    const QRect beside(BesidePosition(largest, Form2.size(), screen), Form2.size());
    if (beside.intersects(largest)) return false;
    Win().ClickEntry(Entry::CommandWindow);
    return Form2.isVisible();
  }
  bool Beside() const {
    return !Form2.frameGeometry().intersects(Form1->frameGeometry()) &&
           Form1->screen()->availableGeometry().contains(Form2.frameGeometry());
  }
};

TEST_F(CommandWindowPlace, FollowsTheMainWindowThroughFontChanges) {
  if (!ShowBeside()) GTEST_SKIP() << "the screen has no room beside the main window";
  const QPoint atStart = Form2.pos();
  ASSERT_TRUE(Beside());
  Type(Qt::Key_2, Qt::AltModifier);
  EXPECT_TRUE(Beside()) << "the grown main window covers no part of it";
  EXPECT_NE(Form2.pos(), atStart);
  // Hidden while the main window shrinks: shown again beside it.
  Win().ClickEntry(Entry::CommandWindow);
  Type(Qt::Key_1, Qt::AltModifier);
  Win().ClickEntry(Entry::CommandWindow);
  ASSERT_TRUE(Form2.isVisible());
  EXPECT_EQ(Form2.pos(), atStart);
}

TEST_F(CommandWindowPlace, StaysWhereTheUserMovedIt) {
  if (!ShowBeside()) GTEST_SKIP() << "the screen has no room beside the main window";
  const QRect screen = Form1->screen()->availableGeometry();
  Form2.move(screen.right() - 300, screen.bottom() - 200);
  const QPoint moved = Form2.pos();
  for (Qt::Key key : {Qt::Key_2, Qt::Key_1}) {
    Type(key, Qt::AltModifier);
    EXPECT_EQ(Form2.pos(), moved);
  }
}

}  // namespace
}  // namespace quorvel::test
