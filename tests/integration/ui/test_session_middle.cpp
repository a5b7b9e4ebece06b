// SPDX-License-Identifier: MIT
// A recording begun with Alt+R in the middle of a session, with local echo on, on the real window
// under Xvfb against bwbasic: its replay in a new window shows the same cells, overlay and pixels
// as the live window did when it stopped, and --render draws the same pixels.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include "os/posix_text_file.h"
#include "support/bwbasic_peer.h"
#include "support/ui_fixture.h"
#include "support/xvfb.h"
#include "ui/replay.h"
#include "ui/settings_window.h"

namespace quorvel::test {
namespace {

// Set in the child that runs under Xvfb: the folder its files go to.
constexpr const char* ChildVariable = "QUORVEL_MIDDLE_CHILD";

std::string Example(const std::string& name) { return std::string(QUORVEL_SOURCE_DIR) + "/examples/" + name; }

// What a window shows, to compare two of them.
struct Shown {
  std::vector<Cell> Cells;
  int CurCol = 0, CurRow = 0;
  QImage Overlay;
  QImage Picture;  // the text-and-overlay area as the X server shows it, cursor mark included
};

class Windows {
 public:
  Windows() {
    form2 = std::make_unique<TForm2>();
    form1 = std::make_unique<TForm1>(*form2, PlatformBundle{nullptr, &sound, &serial, &files, &dialogs, &clipboard});
    form1->show();
    EXPECT_TRUE(WaitExposed(form1.get()));
    form1->SpeedButton6Click();  // the command window lists from now on
    EXPECT_TRUE(form2->isVisible());
  }
  TerminalState& St() { return form1->State(); }

  Shown Capture() {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form1->Image1->HasChanges(); }, 5000));
    // The mark shown steadily, so that both pictures have it.
    form1->Timer1->stop();
    form1->Cursor->show();
    RunEvents(300);
    Shown s;
    for (int row = 1; row <= ScreenRows; ++row)
      for (int col = 1; col <= ScreenCols; ++col) s.Cells.push_back(St().Screen.At(col, row));
    s.CurCol = St().CurCol;
    s.CurRow = St().CurRow;
    s.Overlay = St().GfxCanvas->Bitmap().copy();
    const qreal dpr = form1->devicePixelRatio();
    const QImage window = form1->screen()->grabWindow(form1->winId()).toImage();
    const QRect area = form1->Image1->geometry();
    s.Picture = window.copy(QRect(area.topLeft() * dpr, area.size() * dpr)).convertToFormat(QImage::Format_RGB32);
    return s;
  }

  FakeSound sound;
  RecordingSerial serial;
  PosixTextFileFactory files;
  FakeDialogs dialogs;
  FakeClipboard clipboard;
  std::unique_ptr<TForm2> form2;
  std::unique_ptr<TForm1> form1;
};

// The command list is left out: the redraw that begins the recording is commands of its own.
void ExpectSame(const Shown& live, const Shown& replayed) {
  EXPECT_TRUE(live.Cells == replayed.Cells) << "text cells differ";
  EXPECT_EQ(live.CurCol, replayed.CurCol);
  EXPECT_EQ(live.CurRow, replayed.CurRow);
  EXPECT_TRUE(live.Overlay == replayed.Overlay) << "overlay pixels differ";
  EXPECT_TRUE(live.Picture == replayed.Picture) << "the pictures differ";
}

// Child: a session under way (two examples run), then Alt+R and commands typed with local echo;
// the replay of the recording in a new window. The live picture and the recording are
// left in the folder for the parent.
void RunChild(const QString& folder) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  if (!OnPath("bwbasic") || !OnPath("socat")) GTEST_SKIP() << "no bwbasic or socat";
  const std::string recording = (folder + "/middle.ttyrec").toStdString();
  Shown live;
  {
    BasicPeer peer("quorvel-middle");
    ASSERT_TRUE(peer.Ready()) << peer.Log();
    Windows w;
    // Local echo, ticked in the settings window that Alt+S opens.
    QTest::keyClick(w.form1.get(), Qt::Key_S, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.form1->SettingsForm && w.form1->SettingsForm->isVisible(); }, 2000));
    w.form1->SettingsForm->LocalEcho->click();
    w.form1->SettingsForm->close();
    w.form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.form1->isActiveWindow(); }, 2000));

    auto row = [&](int r) {
      std::string text = w.St().Screen.RowText(r);
      return text.substr(0, text.find_last_not_of(' ') + 1);
    };
    auto prompted = [&] {
      return row(w.St().CurRow) == "bwBASIC:" && w.St().CurCol == 10 && ElapsedSince(w.St(), w.St().LastRxTick) >= 150;
    };
    w.dialogs.Answers.push_back(peer.Link() + ":9600");
    w.form1->SpeedButton1Click();
    ASSERT_TRUE(w.St().Online);
    ASSERT_TRUE(QTest::qWaitFor(prompted, 20000)) << "no prompt: " << w.serial.Received;
    auto command = [&](const QString& line) {
      QTest::keyClicks(w.form1.get(), line);
      QTest::keyClick(w.form1.get(), Qt::Key_Return);
      RunEvents(100);
      return QTest::qWaitFor(prompted, 15000);
    };
    auto run = [&](const std::string& example) {
      SCOPED_TRACE(example);
      EXPECT_TRUE(command("NEW"));
      EXPECT_TRUE(QTest::qWaitFor([&] { return ElapsedSince(w.St(), w.St().LastPassTick) > 600; }, 5000));
      w.dialogs.Files.push_back(Example(example));
      w.form1->SpeedButton5Click();
      EXPECT_TRUE(QTest::qWaitFor([&] { return w.St().UploadPos == 0; }, 15000));
      EXPECT_TRUE(QTest::qWaitFor(prompted, 15000));
      EXPECT_TRUE(command("RUN"));
    };
    run("overlay.bas");
    run("vt.bas");
    // Alt+R now, with the screen full of colours and styles over the drawings.
    w.dialogs.Files.push_back(recording);
    QTest::keyClick(w.form1.get(), Qt::Key_R, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.form1->Recording(); }, 1000)) << w.form1->RecordingNote();
    ASSERT_TRUE(command("PRINT 6*7"));
    // Shown twice: by the local echo, then by bwbasic's own.
    const std::string text = w.St().Screen.Text();
    const size_t echoed = text.find("PRINT 6*7");
    ASSERT_NE(echoed, std::string::npos);
    EXPECT_NE(text.find("PRINT 6*7", echoed + 1), std::string::npos);
    ASSERT_TRUE(command("PRINT \"done\""));
    live = w.Capture();
    QTest::keyClick(w.form1.get(), Qt::Key_R, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.form1->Recording(); }, 1000));
    EXPECT_TRUE(w.dialogs.Messages.empty());
    ASSERT_TRUE(live.Picture.save(folder + "/live.png"));
  }
  Windows w;
  ASSERT_EQ(w.form1->StartReplay(recording, 0), "");
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.form1->Replay()->Ended(); }, 30000));
  EXPECT_TRUE(w.serial.Events.empty()) << "the port stays closed";
  ExpectSame(live, w.Capture());
  EXPECT_EQ(w.form1->Replay()->Fault(), "");
}

// Runs this test again as a child under a fresh Xvfb at a scale factor; the child's folder.
bool RunUnderXvfb(const QString& folder, int scale, std::string& why) {
  QProcess server;
  QString noServer;
  // Room for both windows side by side at that scale.
  const QString display = StartXvfb(server, noServer, scale == 1 ? "1024x768x24" : "2400x1400x24");
  if (display.isEmpty()) {
    why = "no X server: " + noServer.toStdString();
    return false;
  }
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("DISPLAY", display);
  env.insert("QT_SCALE_FACTOR", QString::number(scale));
  env.remove("XAUTHORITY");
  env.remove("WAYLAND_DISPLAY");
  env.insert(ChildVariable, folder);
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
  const bool finished = child.waitForFinished(240000);
  const QString output = QString::fromLocal8Bit(child.readAll());
  server.terminate();
  server.waitForFinished(5000);
  if (!finished || child.exitCode() != 0 || output.contains("[  SKIPPED ]")) {
    why = "the child failed or skipped: " + output.toStdString();
    return false;
  }
  return true;
}

QImage RenderedBy(const QString& recording, int scale, const QString& png) {
  QProcess p;
  p.start(QStringLiteral(QUORVEL_BINARY_DIR "/quorvel"),
          {"--render", recording, "-o", png, "--cursor", "--scale", QString::number(scale)});
  if (!p.waitForFinished(30000) || p.exitCode() != 0) {
    ADD_FAILURE() << p.readAllStandardError().toStdString();
    return {};
  }
  return QImage(png).convertToFormat(QImage::Format_RGB32);
}

int DifferentPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
  return n;
}

TEST(SessionReplay, ARecordingBegunMidSessionWithLocalEchoShowsWhatTheWindowShowed) {
  if (qEnvironmentVariableIsSet(ChildVariable)) return RunChild(qEnvironmentVariable(ChildVariable));
  if (!OnPath("bwbasic") || !OnPath("socat")) GTEST_SKIP() << "bwbasic or socat is not on PATH";
  const QString folder = QStringLiteral(QUORVEL_BINARY_DIR "/session-middle");
  QDir(folder).removeRecursively();
  ASSERT_TRUE(QDir().mkpath(folder));
  std::string why;
  if (!RunUnderXvfb(folder, 1, why)) {
    if (why.rfind("no X server", 0) == 0) GTEST_SKIP() << why;
    FAIL() << why;
  }
  const QImage live = QImage(folder + "/live.png").convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(live.size(), QSize(640, 288));
  EXPECT_EQ(DifferentPixels(live, RenderedBy(folder + "/middle.ttyrec", 1, folder + "/rendered.png")), 0);
}

}  // namespace
}  // namespace quorvel::test
