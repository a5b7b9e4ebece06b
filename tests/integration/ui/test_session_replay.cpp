// SPDX-License-Identifier: MIT
// A session kept and shown again, on the real window under Xvfb against bwbasic. Recorded with
// Alt+R from the start: the recording replayed at once into a new window gives the same cells,
// overlay, command list and pixels, and --render draws the same pixels at scale 1 and 2. Begun
// with Alt+R in the middle of a session, with local echo on: the replay shows the same cells,
// overlay and pixels as the live window did when it stopped, and --render draws the same pixels.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>

#include "os/posix_text_file.h"
#include "support/bwbasic_peer.h"
#include "support/ui_fixture.h"
#include "support/xvfb.h"
#include "ui/replay.h"
#include "ui/settings_window.h"

namespace quorvel::test {
namespace {

// Set in the child that runs under Xvfb: the folder its files go to. The child runs only the
// test that started it.
constexpr const char* ChildVariable = "QUORVEL_SESSION_CHILD";

std::string Example(const std::string& name) { return std::string(QUORVEL_SOURCE_DIR) + "/examples/" + name; }

std::vector<std::string> Examples() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(QUORVEL_SOURCE_DIR) + "/examples"))
    if (entry.path().extension() == ".bas") files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

// What a window shows, to compare two of them.
struct Shown {
  std::vector<Cell> Cells;
  int CurCol = 0, CurRow = 0;
  QImage Overlay;
  std::vector<std::string> Commands;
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

  std::string Row(int r) {
    std::string text = St().Screen.RowText(r);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  bool Prompted() {
    return Row(St().CurRow) == "bwBASIC:" && St().CurCol == 10 && ElapsedSince(St(), St().LastRxTick) >= 150;
  }
  bool Command(const QString& line) {
    QTest::keyClicks(form1.get(), line);
    QTest::keyClick(form1.get(), Qt::Key_Return);
    RunEvents(100);
    return QTest::qWaitFor([&] { return Prompted(); }, 15000);
  }
  void Connect(const BasicPeer& peer) {
    dialogs.Answers.push_back(peer.Link() + ":9600");
    form1->SpeedButton1Click();
    ASSERT_TRUE(St().Online);
    // bwbasic may take a while to start on a busy machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Prompted(); }, 20000)) << "no prompt: " << serial.Received;
  }
  // Typed NEW, the example uploaded, then RUN.
  void Run(const std::string& example) {
    SCOPED_TRACE(example);
    ASSERT_TRUE(Command("NEW"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ElapsedSince(St(), St().LastPassTick) > 600; }, 5000));
    dialogs.Files.push_back(Example(example));
    form1->SpeedButton5Click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return St().UploadPos == 0; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Prompted(); }, 15000));
    ASSERT_TRUE(Command("RUN"));
  }
  // What the window shows, then Alt+R to stop recording; the picture left in the folder.
  Shown StopRecording(const QString& folder) {
    Shown live = Capture();
    QTest::keyClick(form1.get(), Qt::Key_R, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form1->Recording(); }, 1000));
    EXPECT_TRUE(dialogs.Messages.empty());
    EXPECT_TRUE(live.Picture.save(folder + "/live.png"));
    return live;
  }

  Shown Capture() {
    const WindowDriver win(*form1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !win.ScreenChanged(); }, 5000));
    // The mark shown steadily, so that both pictures have it.
    win.TimerOf(Timer::Blink)->stop();
    win.PartOf(Part::Mark)->show();
    RunEvents(300);
    Shown s;
    for (int row = 1; row <= ScreenRows; ++row)
      for (int col = 1; col <= ScreenCols; ++col) s.Cells.push_back(St().Screen.At(col, row));
    s.CurCol = St().CurCol;
    s.CurRow = St().CurRow;
    s.Overlay = St().GfxCanvas->Bitmap().copy();
    form2->FlushList();
    std::stringstream all(form2->RichEdit1->toPlainText().toStdString());
    for (std::string l; std::getline(all, l);) s.Commands.push_back(l);
    const qreal dpr = form1->devicePixelRatio();
    const QImage window = form1->screen()->grabWindow(form1->winId()).toImage();
    const QRect area = win.ScreenPlace();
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

void ExpectSame(const Shown& live, const Shown& replayed, bool commands) {
  EXPECT_TRUE(live.Cells == replayed.Cells) << "text cells differ";
  EXPECT_EQ(live.CurCol, replayed.CurCol);
  EXPECT_EQ(live.CurRow, replayed.CurRow);
  EXPECT_TRUE(live.Overlay == replayed.Overlay) << "overlay pixels differ";
  if (commands) {
    EXPECT_EQ(live.Commands, replayed.Commands);
  }
  EXPECT_TRUE(live.Picture == replayed.Picture) << "the pictures differ";
}

// The replay, all at once, into a window that has never been connected.
void ExpectReplayShows(const Shown& live, const std::string& recording, bool commands) {
  Windows w;
  ASSERT_EQ(w.form1->StartReplay(recording, 0), "");
  EXPECT_TRUE(QTest::qWaitFor([&] { return WindowDriver(*w.form1).NoteShown(Note::Replay); }, 1000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.form1->Replay()->Ended(); }, 30000));
  EXPECT_FALSE(w.St().Online);
  EXPECT_TRUE(w.serial.Events.empty()) << "the port stays closed";
  ExpectSame(live, w.Capture(), commands);
  EXPECT_EQ(w.form1->Replay()->Fault(), "");
}

// Child: the session against bwbasic that `session` types and records into `name`.ttyrec; then its
// replay in a new window, its command list compared only if `commands`. The live picture and the
// recording are left in the folder for the parent.
void RunChild(const QString& folder, const char* name, bool commands,
              const std::function<void(Windows&, const BasicPeer&, const std::string&)>& session) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  if (!OnPath("bwbasic") || !OnPath("socat")) GTEST_SKIP() << "no bwbasic or socat";
  const std::string recording = QStringLiteral("%1/%2.ttyrec").arg(folder, name).toStdString();
  Shown live;
  {
    BasicPeer peer(std::string("quorvel-") + name);
    ASSERT_TRUE(peer.Ready()) << peer.Log();
    Windows w;
    ASSERT_NO_FATAL_FAILURE(session(w, peer, recording));
    live = w.StopRecording(folder);
  }
  ExpectReplayShows(live, recording, commands);
}

// The live session, recorded from the start.
void WholeSession(Windows& w, const BasicPeer& peer, const std::string& recording) {
  // Alt+R asks for the file and starts recording before anything is received.
  w.dialogs.Files.push_back(recording);
  QTest::keyClick(w.form1.get(), Qt::Key_R, Qt::AltModifier);
  // The dialog opens once the key event has been handled.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.form1->Recording(); }, 1000))
      << WindowDriver(*w.form1).NoteTip(Note::Record);
  EXPECT_EQ(w.dialogs.FileKinds.back(), FileDialogKind::SaveRecording);
  EXPECT_TRUE(QTest::qWaitFor([&] { return WindowDriver(*w.form1).NoteShown(Note::Record); }, 1000));
  EXPECT_EQ(WindowDriver(*w.form1).NoteText(Note::Record), "REC");
  ASSERT_NO_FATAL_FAILURE(w.Connect(peer));
  for (const std::string& example : Examples()) ASSERT_NO_FATAL_FAILURE(w.Run(example));
}

// A session under way (two examples run), then Alt+R and commands typed with local echo.
void MidSession(Windows& w, const BasicPeer& peer, const std::string& recording) {
  // Local echo, ticked in the settings window that Alt+S opens.
  QTest::keyClick(w.form1.get(), Qt::Key_S, Qt::AltModifier);
  const WindowDriver win(*w.form1);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return win.SettingsWindowShown() && win.SettingsWindowShown()->isVisible(); }, 2000));
  win.SettingsWindowShown()->LocalEcho->click();
  win.SettingsWindowShown()->close();
  w.form1->activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.form1->isActiveWindow(); }, 2000));
  ASSERT_NO_FATAL_FAILURE(w.Connect(peer));
  w.Run("overlay.bas");
  w.Run("vt.bas");
  // Alt+R now, with the screen full of colours and styles over the drawings.
  w.dialogs.Files.push_back(recording);
  QTest::keyClick(w.form1.get(), Qt::Key_R, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.form1->Recording(); }, 1000))
      << WindowDriver(*w.form1).NoteTip(Note::Record);
  ASSERT_TRUE(w.Command("PRINT 6*7"));
  // Shown twice: by the local echo, then by bwbasic's own.
  const std::string text = w.St().Screen.Text();
  const size_t echoed = text.find("PRINT 6*7");
  ASSERT_NE(echoed, std::string::npos);
  EXPECT_NE(text.find("PRINT 6*7", echoed + 1), std::string::npos);
  ASSERT_TRUE(w.Command("PRINT \"done\""));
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

// The parent: the child run under Xvfb at a scale into a fresh folder, then --render of its
// recording at that scale compared with the live picture.
void ExpectRenderShowsLive(const QString& folder, const QString& recording, int scale) {
  QDir(folder).removeRecursively();
  ASSERT_TRUE(QDir().mkpath(folder));
  std::string why;
  if (!RunUnderXvfb(folder, scale, why)) {
    if (why.rfind("no X server", 0) == 0) GTEST_SKIP() << why;
    FAIL() << why;
  }
  const QImage live = QImage(folder + "/live.png").convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(live.size(), QSize(640, 288) * scale);
  EXPECT_EQ(DifferentPixels(live, RenderedBy(folder + "/" + recording, scale, folder + "/rendered.png")), 0);
}

TEST(SessionReplay, ReplayAndRenderShowWhatTheLiveWindowShowed) {
  if (qEnvironmentVariableIsSet(ChildVariable))
    return RunChild(qEnvironmentVariable(ChildVariable), "session", true, WholeSession);
  if (!OnPath("bwbasic") || !OnPath("socat")) GTEST_SKIP() << "bwbasic or socat is not on PATH";
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    ExpectRenderShowsLive(QStringLiteral(QUORVEL_BINARY_DIR "/session-replay-%1").arg(scale), "session.ttyrec", scale);
    if (HasFatalFailure() || IsSkipped()) return;
  }
}

TEST(SessionReplay, ARecordingBegunMidSessionWithLocalEchoShowsWhatTheWindowShowed) {
  // The command list is left out: the redraw that begins the recording is commands of its own.
  if (qEnvironmentVariableIsSet(ChildVariable))
    return RunChild(qEnvironmentVariable(ChildVariable), "middle", false, MidSession);
  if (!OnPath("bwbasic") || !OnPath("socat")) GTEST_SKIP() << "bwbasic or socat is not on PATH";
  ExpectRenderShowsLive(QStringLiteral(QUORVEL_BINARY_DIR "/session-middle"), "middle.ttyrec", 1);
}

}  // namespace
}  // namespace quorvel::test
