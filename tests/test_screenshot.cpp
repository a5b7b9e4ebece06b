// The real window on a real X server (Xvfb): coloured text and graphics through the pipeline,
// grabbed from the server and checked pixel by pixel; the picture is kept for the README.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QWindow>

#include "support/xvfb.h"
#include "test_ui_fixture.h"

namespace quorvel::test {
namespace {

// Set in the child process that runs under Xvfb: where to save the picture.
constexpr const char* ChildVariable = "QUORVEL_SCREENSHOT_CHILD";

const std::string Esc = "\x1b";

// What the peer sends: colours, block characters, a program listing and a few drawings.
std::string PeerBytes() {
  std::string b = Esc + "[2J" + Esc + "[1;1H";
  b += Esc + "[41m  RED  " + Esc + "[42m GREEN " + Esc + "[44m BLUE " + Esc + "[0m";
  b += "  Quorvel: VT text with a graphics overlay\r\n\r\n";
  b += Esc + "[41m\xdb\xdb\xdb\xdb      " + Esc + "[0m  " + Esc + "[33myellow" + Esc + "[0m " + Esc +
       "[1mbold" + Esc + "[0m " + Esc + "[4munderlined" + Esc + "[0m\r\n\r\n";
  b += "10 FOR I = 0 TO 639 STEP 64\r\n20 PRINT CHR$(16);\"LINE 320 287 \";I;\" 150\"\r\n30 NEXT I\r\nOK\r\n";
  auto gfx = [&](const std::string& command) { b += "\x10" + command + "\r\n"; };
  gfx("INK 255 255 0 1");
  gfx("LINE 0 34 639 34");  // along the bottom pixel row of text row 3
  gfx("INK 0 255 255 2");
  gfx("ARC 430 110 610 280 0 360");
  gfx("INK 255 0 255 1");
  for (int x = 0; x <= 640; x += 64) gfx("LINE 320 287 " + std::to_string(x) + " 150");
  return b;
}

// Child: the window on the X server named by DISPLAY, fed through the pump, grabbed, saved.
void RunChild(const QString& pngPath) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  FakeClock clock;
  FakeSound sound;
  FakeSerial serial;
  FakeTextFileFactory files;
  FakeDialogs dialogs;
  FakeClipboard clipboard;
  TForm2 form2;
  TForm1 form1(form2, PlatformBundle{&clock, &sound, &serial, &files, &dialogs, &clipboard, true});
  form1.show();
  ASSERT_TRUE(WaitExposed(&form1));
  dialogs.Answers.push_back(std::string("ttyS0:38400"));
  form1.SpeedButton1Click();
  ASSERT_TRUE(form1.State().Online);
  serial.Incoming.push_back(PeerBytes());
  for (int i = 0; i < 100 && (form1.Image1->RenderCount() == 0 || form1.Image1->HasChanges() ||
                              !serial.Incoming.empty());
       ++i)
    RunEvents(20);
  RunEvents(100);  // the last frame reaches the server
  const QImage shot = form1.screen()->grabWindow(form1.winId()).toImage();
  ASSERT_EQ(shot.size(), QSize(640, 304) * form1.devicePixelRatio());
  ASSERT_TRUE(shot.save(pngPath, "PNG"));
}

uint32_t Rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

TEST(Screenshot, MainWindowUnderXvfb) {
  if (qEnvironmentVariableIsSet(ChildVariable)) {
    RunChild(qEnvironmentVariable(ChildVariable));
    return;
  }
  QProcess server;
  QString why;
  const QString display = StartXvfb(server, why);
  if (display.isEmpty()) GTEST_SKIP() << "no X server for the screenshot: " << why.toStdString();

  const QString png = QStringLiteral(QUORVEL_BINARY_DIR "/screenshot.png");
  QFile::remove(png);
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("DISPLAY", display);
  env.remove("XAUTHORITY");
  env.remove("WAYLAND_DISPLAY");
  env.insert(ChildVariable, png);
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=Screenshot.MainWindowUnderXvfb"});
  const bool finished = child.waitForFinished(60000);
  const QString output = QString::fromLocal8Bit(child.readAll());
  server.terminate();
  server.waitForFinished(5000);
  ASSERT_TRUE(finished) << output.toStdString();
  ASSERT_EQ(child.exitCode(), 0) << output.toStdString();

  QImage shot(png);
  ASSERT_FALSE(shot.isNull()) << output.toStdString();
  const int top = 16;  // the text layer below the status line; cells of 8 x 12
  // A red cell background from ESC [41m: row 1, column 1 is a blank on red.
  EXPECT_EQ(Rgb(shot, 3, top + 5), 0x800000u);
  // The overlay's yellow line over text: row 3, across the red cells and the blocks.
  EXPECT_EQ(Rgb(shot, 4, top + 34), 0xFFFF00u);
  EXPECT_EQ(Rgb(shot, 60, top + 34), 0xFFFF00u);
  // Black overlay pixels let the text layer through: the red background of row 3 just above
  // the line, and the bright white full block in column 1.
  EXPECT_EQ(Rgb(shot, 60, top + 30), 0x800000u);
  EXPECT_EQ(Rgb(shot, 4, top + 29), 0xFFFFFFu);
  // The status line is the window's own colour, not the screen's black.
  EXPECT_NE(Rgb(shot, 630, 5), 0u);

  // The README's picture is refreshed only on request, so a test run leaves the sources alone.
  if (qEnvironmentVariableIsSet("QUORVEL_UPDATE_SCREENSHOT")) {
    const QString docs = QStringLiteral(QUORVEL_SOURCE_DIR "/docs");
    QDir().mkpath(docs);
    QFile::remove(docs + "/screenshot.png");
    EXPECT_TRUE(QFile::copy(png, docs + "/screenshot.png"));
  }
}

}  // namespace
}  // namespace quorvel::test
