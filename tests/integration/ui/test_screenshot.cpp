// SPDX-License-Identifier: MIT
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

#include "engine/text_screen.h"
#include "render/cell_font.h"
#include "support/ui_fixture.h"
#include "support/xvfb.h"

namespace quorvel::test {
namespace {

// Set in the child process that runs under Xvfb: where to save the picture. The child runs only
// the test that started it, which names its scene.
constexpr const char* ChildVariable = "QUORVEL_SCREENSHOT_CHILD";

const std::string Esc = "\x1b";

// What the peer sends: colours, block characters, a program listing and a few drawings.
std::string PeerBytes() {
  std::string b = Esc + "[2J" + Esc + "[1;1H";
  b += Esc + "[41m  RED  " + Esc + "[42m GREEN " + Esc + "[44m BLUE " + Esc + "[0m";
  b += "  Quorvel: VT text with a graphics overlay\r\n\r\n";
  b += Esc + "[41m\xdb\xdb\xdb\xdb      " + Esc + "[0m  " + Esc + "[33myellow" + Esc + "[0m " + Esc + "[1mbold" + Esc +
       "[0m " + Esc + "[4munderlined" + Esc + "[0m\r\n\r\n";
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

// The code page table: where byte b stands on the screen (1-based column, row).
constexpr int TableLeft = 7, TableTop = 4;
std::pair<int, int> TableCell(int b) { return {TableLeft + 3 * (b % 16), TableTop + b / 16}; }

// Every byte drawn by the screen's own operation (received, the control bytes would act), with
// row and column labels, and a framed sample of what the font is for.
void DrawCodePage(TerminalState& st) {
  auto text = [&](int col, int row, const std::string& s, uint8_t style = 0) {
    st.TextStyle = style;
    for (size_t i = 0; i < s.size(); ++i) DrawCell(st, col + static_cast<int>(i), row, static_cast<uint8_t>(s[i]));
    st.TextStyle = 0;
  };
  const char* hex = "0123456789ABCDEF";
  text(2, 1, "Code page 437 in 9 pt cells of 8 x 12: every byte as the screen draws it");
  for (int i = 0; i < 16; ++i) {
    text(TableCell(i).first, TableTop - 1, std::string(1, hex[i]));
    text(2, TableTop + i, std::string(1, hex[i]) + "_");
  }
  for (int b = 0; b < 256; ++b) DrawCell(st, TableCell(b).first, TableCell(b).second, static_cast<uint8_t>(b));
  const int left = 57, right = 78, top = 5, bottom = 13;
  text(left, top, "\xC9" + std::string(right - left - 1, '\xCD') + "\xBB");
  for (int row = top + 1; row < bottom; ++row) text(left, row, "\xBA" + std::string(right - left - 1, ' ') + "\xBA");
  text(left, bottom, "\xC8" + std::string(right - left - 1, '\xCD') + "\xBC");
  text(left + 2, top + 2,
       "\x9A"
       "bung macht den");
  text(left + 2, top + 3, "Meister: \x8E \x99 \x9A \xE1 \x86");
  text(left + 2, top + 5, "bold", 1);
  text(left + 7, top + 5, "underlined", 2);
  text(left + 2, top + 6, "\xB0\xB0\xB1\xB1\xB2\xB2\xDB\xDB\xDC\xDF\xDD\xDE \xDA\xC4\xC2\xC4\xBF");
  MoveCursor(st, 1, 24);  // the cursor mark out of the table's way
}

// Child: the window on the X server named by DISPLAY, fed through the pump, grabbed, saved.
void RunChild(const QString& pngPath, const QString& scene) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  FakeClock clock;
  FakeSound sound;
  FakeSerial serial;
  FakeTextFileFactory files;
  FakeDialogs dialogs;
  FakeClipboard clipboard;
  TForm2 form2;
  TForm1 form1(form2, PlatformBundle{&clock, &sound, &serial, &files, &dialogs, &clipboard});
  form1.show();
  ASSERT_TRUE(WaitExposed(&form1));
  dialogs.Answers.push_back(std::string("ttyS0:38400"));
  form1.SpeedButton1Click();
  ASSERT_TRUE(form1.State().Online);
  if (scene == "codepage") DrawCodePage(form1.State());
  else serial.Incoming.push_back(PeerBytes());
  const WindowDriver win(form1);
  for (int i = 0; i < 100 && (win.RenderCount() == 0 || win.ScreenChanged() || !serial.Incoming.empty()); ++i)
    RunEvents(20);
  RunEvents(100);  // the last frame reaches the server
  const QImage shot = form1.screen()->grabWindow(form1.winId()).toImage();
  ASSERT_EQ(shot.size(), QSize(640, 304) * form1.devicePixelRatio());
  ASSERT_TRUE(shot.save(pngPath, "PNG"));
}

uint32_t Rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

// Runs the current test again as a child under a fresh Xvfb; the picture, or a null image with the reason.
QImage ShootScene(const QString& png, std::string& why) {
  QProcess server;
  QString noServer;
  const QString display = StartXvfb(server, noServer);
  if (display.isEmpty()) {
    why = "no X server for the screenshot: " + noServer.toStdString();
    return {};
  }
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
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
  const bool finished = child.waitForFinished(60000);
  const QString output = QString::fromLocal8Bit(child.readAll());
  server.terminate();
  server.waitForFinished(5000);
  if (!finished || child.exitCode() != 0) {
    why = "the child failed: " + output.toStdString();
    return {};
  }
  QImage shot(png);
  if (shot.isNull()) why = "no picture: " + output.toStdString();
  return shot;
}

// The README's pictures are refreshed only on request, so a test run leaves the sources alone.
void KeepForReadme(const QString& png, const QString& name) {
  if (!qEnvironmentVariableIsSet("QUORVEL_UPDATE_SCREENSHOT")) return;
  const QString docs = QStringLiteral(QUORVEL_SOURCE_DIR "/docs");
  QDir().mkpath(docs);
  QFile::remove(docs + "/" + name);
  EXPECT_TRUE(QFile::copy(png, docs + "/" + name));
}

bool InChild(const char* scene) {
  if (!qEnvironmentVariableIsSet(ChildVariable)) return false;
  RunChild(qEnvironmentVariable(ChildVariable), QString::fromLatin1(scene));
  return true;
}

TEST(Screenshot, MainWindowUnderXvfb) {
  if (InChild("main")) return;
  const QString png = QStringLiteral(QUORVEL_BINARY_DIR "/screenshot.png");
  std::string why;
  const QImage shot = ShootScene(png, why);
  if (shot.isNull() && why.rfind("no X server", 0) == 0) GTEST_SKIP() << why;
  ASSERT_FALSE(shot.isNull()) << why;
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
  KeepForReadme(png, "screenshot.png");
}

// The code page at 9 pt as the X server shows it: every byte's cell is that byte's glyph.
TEST(Screenshot, CodePageUnderXvfb) {
  if (InChild("codepage")) return;
  const QString png = QStringLiteral(QUORVEL_BINARY_DIR "/codepage.png");
  std::string why;
  const QImage shot = ShootScene(png, why);
  if (shot.isNull() && why.rfind("no X server", 0) == 0) GTEST_SKIP() << why;
  ASSERT_FALSE(shot.isNull()) << why;
  ASSERT_EQ(shot.size(), QSize(640, 304));
  const CellGlyphs& glyphs = CellGlyphsFor(8, 12);
  const int top = 16;
  for (int b = 0; b < 256; ++b) {
    const auto [col, row] = TableCell(b);
    const uint8_t* mask = glyphs.Mask(b, 0);
    int wrong = 0;
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 8; ++x)
        wrong += (Rgb(shot, (col - 1) * 8 + x, top + (row - 1) * 12 + y) == 0xFFFFFFu) != (mask[y * 8 + x] == 1);
    EXPECT_EQ(wrong, 0) << "byte " << b;
  }
  KeepForReadme(png, "codepage.png");
}

}  // namespace
}  // namespace quorvel::test
