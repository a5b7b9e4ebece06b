// SPDX-License-Identifier: MIT
// Frames drawn a change at a time (rows a scroll moved copied, in the picture and where the window
// keeps its pixels, and only the changed rows painted) show the same pixels as one picture made
// from nothing of the same bytes, and as the window painted whole.
#include <QBackingStore>
#include <QProcess>
#include <cctype>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/receive_pipeline.h"
#include "support/ui_fixture.h"

namespace quorvel::test {
namespace {

// A step: bytes the peer sends, or an Alt+digit (the cell size) when key is set.
struct Step {
  std::string Bytes;
  Qt::Key Key = Qt::Key_unknown;
};

std::string Lines(int count, char first = 'a', int width = 79) {
  std::string s;
  for (int n = 0; n < count; ++n) {
    for (int i = 0; i < width; ++i) s += static_cast<char>(first + (n + i) % 26);
    s += "\r\n";
  }
  return s;
}

struct Case {
  const char* Name;
  std::vector<Step> Steps;
};

const Case Cases[] = {
    {"lines scrolling at the bottom of a 22-row region",
     {{"\x1b[2;23r\x1b[1;1Hhead\x1b[23;1H"}, {Lines(1)}, {Lines(3, 'c')}, {Lines(30, 'k')}, {"tail"}}},
    {"a partial region scrolled both ways, the rows around it kept",
     {{Lines(24, 'A', 60)}, {"\x1b[5;10r\x1b[10;1H"}, {"\n\n"}, {"\x1b[5;1H\x1bM\x1bMx"}, {"\x1b[10;40H\nmid\n"}}},
    {"an overlay over rows that scroll stays where it is",
     {{"\x10INK 0 255 0 1\r\x10LINE 0 0 600 280\r"}, {"\x1b[24;1H" + Lines(2)}, {Lines(5, 'q')}}},
    {"an overlay outside the region leaves the region moving",
     {{"\x1b[3;20r\x10INK 255 0 0 1\r\x10LINE 0 270 600 286\r\x1b[20;1H"}, {Lines(4)}, {Lines(1)}}},
    {"reverse video and colours scroll with their cells",
     {{"\x1b[24;1H\x1b[7mreverse\x1b[0m \x1b[31;42mcolour\x1b[0m\r\n"},
      {Lines(2)},
      {"\x1b[7m" + Lines(3) + "\x1b[0m"}}},
    {"cursor moves between scrolls",
     {{"\x1b[24;1H" + Lines(2)},
      {"\x1b[1;1Htop\x1b[12;40Hmiddle\x1b[24;1H"},
      {Lines(1) + "\x1b[3;3H"},
      {"\x1b[24;80H"},
      {Lines(1)}}},
    {"a wrap at the last row scrolls",
     {{"\x1b[24;1H" + std::string(100, 'w')}, {std::string(170, 'v')}, {std::string(3, 'u')}}},
    {"the cell size changes between scrolls",
     {{"\x1b[24;1H" + Lines(3)},
      {"", Qt::Key_2},
      {Lines(2, 'm')},
      {"", Qt::Key_3},
      {Lines(1, 'r')},
      {"", Qt::Key_1},
      {Lines(2, 'z')}}},
};

class LayerFrames : public UiTest, public ::testing::WithParamInterface<Case> {
 protected:
  static void Settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  // The pixels the window keeps (the backing store), and the window painted whole from nothing.
  static QImage Kept(QWidget& w) {
    const auto* img = dynamic_cast<const QImage*>(w.backingStore()->paintDevice());
    return img ? img->convertToFormat(QImage::Format_RGB32) : QImage();
  }
  static QImage PaintedWhole(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }
  static void Apply(TForm1& form, const Step& step) {
    if (step.Key != Qt::Key_unknown) {
      WindowDriver(form).Type(step.Key, Qt::AltModifier);
      return;
    }
    for (unsigned char b : step.Bytes) FeedByte(form.State(), b);
  }
};

TEST_P(LayerFrames, FramesOfChangesShowWhatOnePictureOfAllTheBytesShows) {
  const Case& c = GetParam();
  Settle();
  for (size_t i = 0; i < c.Steps.size(); ++i) {
    Apply(*Form1, c.Steps[i]);
    Win().RenderNow();
    Settle();
    // The same bytes into a window of its own, drawn once.
    TForm1 fresh(Form2, PlatformBundle{&Clock, &Sound, &Serial, &Files, &Dialogs, &Clipboard});
    fresh.show();
    ASSERT_TRUE(WaitExposed(&fresh));
    for (size_t j = 0; j <= i; ++j) Apply(fresh, c.Steps[j]);
    WindowDriver(fresh).RenderNow();
    Settle();
    const QImage want = WindowDriver(fresh).Composite();
    ASSERT_EQ(Win().Composite().size(), want.size()) << "after step " << i;
    EXPECT_TRUE(Win().Composite() == want) << "picture differs after step " << i;
    const QImage kept = Kept(*Form1);
    ASSERT_FALSE(kept.isNull());
    const QImage whole = PaintedWhole(*Form1);
    ASSERT_EQ(kept.size(), whole.size());
    QRect off;
    for (int y = 0; y < kept.height(); ++y)
      for (int x = 0; x < kept.width(); ++x)
        if (kept.pixel(x, y) != whole.pixel(x, y)) off |= QRect(x, y, 1, 1);
    EXPECT_TRUE(off.isEmpty()) << "the window's pixels differ after step " << i << " in " << off.x() << "," << off.y()
                               << " " << off.width() << "x" << off.height();
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, LayerFrames, ::testing::ValuesIn(Cases), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.Name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

// The same sequences at the scales users set (read once at start: a process of its own each),
// where the picture is scaled to the device's pixels and moved there by whole device pixels.
TEST(LayerFramesScaled, TheSequencesHoldAtOtherScales) {
  for (const char* scale : {"2", "1.5"}) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_SCALE_FACTOR", scale);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("GTEST_FILTER", "Sequences/LayerFrames.*");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(child.waitForFinished(120000)) << scale;
    const QString out = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << "at scale " << scale << ":\n" << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] " + QString::number(std::size(Cases)) + " tests")) << out.toStdString();
  }
}

}  // namespace
}  // namespace quorvel::test
