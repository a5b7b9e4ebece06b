// SPDX-License-Identifier: MIT
// The whole window at the screen scales users set (QT_SCALE_FACTOR, read once at start, so each
// scale runs in a child process of its own): text and overlay fill their area, and the cursor
// mark lies on its cell.
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <algorithm>
#include <cmath>

#include "engine/text_screen.h"
#include "support/child_test.h"
#include "support/ui_fixture.h"

namespace quorvel::test {
namespace {

constexpr const char* ChildFlag = "QUORVEL_TEST_SCALE_CHILD";
constexpr uint32_t Red = 0xFF0000;

// The device pixels along one axis whose centres fall in the logical span [from, to) of a
// picture shown at ratio k from the device position origin.
std::pair<int, int> DeviceSpan(int origin, int from, int to, double k) {
  int first = -1, last = -1;
  for (int d = 0; d < static_cast<int>(std::ceil((to + 1) * k)); ++d) {
    const int s = static_cast<int>((d + 0.5) / k);
    if (s >= from && s < to) {
      if (first < 0) first = d;
      last = d;
    }
  }
  return {origin + first, origin + last};
}

QUORVEL_CHILD_TEST(ScreenScaleChild, TextOverlayAndMarkAtTheScale, ChildFlag) {
  // The window fixture's set-up by hand: a child test has no fixture of its own.
  struct Run : UiTest {
    void TestBody() override {}
    void Go() {
      SetUp();
      const double k = Form1->devicePixelRatio();
      ASSERT_EQ(k, qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
      for (int row = 1; row <= 24; ++row) Feed("\x1b[" + std::to_string(row) + ";1H" + std::string(79, 'A' + row % 26));
      Feed("\x10INK 0 255 0 3\r\x10LINE 0 0 639 287\r\x1b[9;23H");
      Win().RenderNow();
      Win().Tick(Timer::Status);  // the mark onto the cursor cell
      const QImage window = Form1->grab().toImage().convertToFormat(QImage::Format_RGB32);
      ASSERT_EQ(window.size(), (QSizeF(Form1->size()) * k).toSize());
      const QImage& shown = Win().Composite();
      ASSERT_EQ(shown.size(), QSize(640, 288));
      const int ox = qRound(Win().ScreenPlace().x() * k), oy = qRound(Win().ScreenPlace().y() * k);
      const auto [markLeft, markRight] = DeviceSpan(ox, 8 * 22, 8 * 23, k);
      const auto [markTop, markBottom] = DeviceSpan(oy, 12 * 8, 12 * 9, k);
      // The whole text area is the picture, pixel for pixel, but for the mark over its cell.
      const int width = qRound(640 * k), height = qRound(288 * k);
      int mismatches = 0, red = 0;
      QRect redBox;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const uint32_t px = window.pixel(ox + x, oy + y) & 0xFFFFFF;
          const bool inMark = ox + x >= markLeft && ox + x <= markRight && oy + y >= markTop && oy + y <= markBottom;
          const QRgb picture = shown.pixel(static_cast<int>((x + 0.5) / k), static_cast<int>((y + 0.5) / k));
          if (px == Red && (picture & 0xFFFFFF) != Red) {
            ++red;
            redBox |= QRect(ox + x, oy + y, 1, 1);
          }
          if (!inMark && px != (picture & 0xFFFFFF)) ++mismatches;
        }
      EXPECT_EQ(mismatches, 0) << "the picture fills the text area at " << k;
      EXPECT_EQ(redBox, QRect(QPoint(markLeft, markTop), QPoint(markRight, markBottom))) << "the mark on cell 23, 9";
      EXPECT_GT(red, 0);
      TearDown();
    }
  } run;
  run.Go();
}

TEST(ScreenScale, TextOverlayAndMarkFillTheirPlaceAtEveryScale) {
  for (const char* scale : {"1", "1.25", "1.5", "2"}) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(ChildFlag, "1");
    env.insert("QT_SCALE_FACTOR", scale);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("GTEST_FILTER", "ScreenScaleChild.TextOverlayAndMarkAtTheScale");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(child.waitForFinished(60000)) << scale;
    const QString out = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << "at scale " << scale << ":\n" << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
  }
}

}  // namespace
}  // namespace quorvel::test
