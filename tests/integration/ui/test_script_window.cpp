// SPDX-License-Identifier: MIT
// quorvel --script in the real window under Xvfb, against bwbasic on a pseudo-terminal: the same
// results as headless, and while the script waits the window takes the user's keys (to the
// board), paints and closes.
#include <gtest/gtest.h>

#include <QProcess>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <string>

#include "support/bwbasic_peer.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

#if QUORVEL_TEST_XTEST
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

namespace quorvel::test {
namespace {

#if QUORVEL_TEST_XTEST

const QString Program = QStringLiteral(QUORVEL_BINARY_DIR "/quorvel");
const std::string Examples = QUORVEL_SOURCE_DIR "/examples";
using Steady = std::chrono::steady_clock;

// The program in a window on the private server, its standard error read as it comes.
class WindowRun {
 public:
  // The start is not waited for. A program that fails to start shows up later, as false from
  // WaitFor or -2 from Finish.
  WindowRun(const QString& display, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", display);
    env.remove("XAUTHORITY");
    env.remove("WAYLAND_DISPLAY");
    p_.setProcessEnvironment(env);
    p_.start(Program, args);
  }
  // A test that stops at a failed ASSERT leaves here with the program still up, so it is killed
  // and reaped before TearDown takes the X server away.
  ~WindowRun() {
    if (p_.state() != QProcess::NotRunning) {
      p_.kill();
      p_.waitForFinished(5000);
    }
  }
  // Waits for a line of standard error holding text.
  bool WaitFor(const std::string& text, int ms = 30000) {
    // Text is searched in everything gathered so far, so a line split over two reads is still
    // found, and one that came with an earlier read counts at once. A match is not used up: asking
    // again for the same text returns true immediately.
    const auto end = Steady::now() + std::chrono::milliseconds(ms);
    while (err_.find(text) == std::string::npos) {
      if (Steady::now() > end || p_.state() == QProcess::NotRunning) return false;
      // By default QProcess waits for standard output here, so the 100 ms slice is what gets
      // standard error looked at regularly. Reading before the loop tests again also catches a
      // line written just before the program ends.
      p_.waitForReadyRead(100);
      err_ += QString::fromLocal8Bit(p_.readAllStandardError()).toStdString();
    }
    return true;
  }
  // Returns the exit code, -1 after a crash, or -2 if the wait for the end fails. What was written
  // during the wait is added to Err() for the failure message.
  int Finish(int ms = 60000) {
    if (!p_.waitForFinished(ms)) return -2;
    err_ += QString::fromLocal8Bit(p_.readAllStandardError()).toStdString();
    return p_.exitStatus() == QProcess::NormalExit ? p_.exitCode() : -1;
  }
  const std::string& Err() const { return err_; }

 private:
  QProcess p_;
  std::string err_;
};

// The main window: the viewable top-level window whose title names the program.
Window FindMainWindow(Display* dpy) {
  // The window appears some time after the process starts, so the search repeats for about ten
  // seconds before giving 0. Only direct children of the root are looked at, which holds while no
  // window manager puts frames around windows.
  for (int tries = 0; tries < 100; ++tries) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count) != 0) {
      for (unsigned i = 0; i < count && found == 0; ++i) {
        XWindowAttributes a;
        char* name = nullptr;
        if (XGetWindowAttributes(dpy, children[i], &a) != 0 && a.map_state == IsViewable &&
            XFetchName(dpy, children[i], &name) != 0 && name != nullptr) {
          if (std::string(name).rfind("Quorvel", 0) == 0) found = children[i];
          XFree(name);
        }
      }
      if (children != nullptr) XFree(children);
    }
    if (found != 0) return found;
    QThread::msleep(100);
  }
  return 0;
}

// Types text (lower case, digits, blank, slash) and Enter into the focused window.
void TypeLine(Display* dpy, const std::string& text) {
  // No modifier is pressed, so only characters on unshifted keys come out right. The events go to
  // whichever window has the focus, so Focus() must come first.
  auto strike = [dpy](KeySym sym) {
    const KeyCode code = XKeysymToKeycode(dpy, sym);
    XTestFakeKeyEvent(dpy, code, True, 0);
    XTestFakeKeyEvent(dpy, code, False, 0);
  };
  // For these characters the keysym has the same value as the character code.
  for (char c : text) strike(static_cast<KeySym>(static_cast<unsigned char>(c)));
  strike(XK_Return);
  // This waits until the server has taken the events, not until the program has handled them.
  XSync(dpy, False);
}

// Pixels of the window of the colour 0xRRGGBB, as the server holds them.
int CountColour(Display* dpy, Window w, unsigned long rgb) {
  // A failed grab gives -1, distinct from 0 for a colour that is absent.
  XWindowAttributes a;
  if (XGetWindowAttributes(dpy, w, &a) == 0) return -1;
  XImage* image =
      XGetImage(dpy, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (image == nullptr) return -1;
  int n = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if ((XGetPixel(image, x, y) & 0xFFFFFF) == rgb) ++n;
  XDestroyImage(image);
  return n;
}

class ScriptWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("bwbasic") || !OnPath("socat")) GTEST_SKIP() << "needs bwbasic and socat";
    QString why;
    display_ = StartXvfb(server_, why);
    if (display_.isEmpty()) GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(peer_.Ready()) << peer_.Log();
    dpy_ = XOpenDisplay(display_.toLocal8Bit().constData());
    ASSERT_NE(dpy_, nullptr);
  }
  // Runs after a skip or failure in SetUp too, hence the null check. The connection is closed
  // before the server stops, because Xlib by default ends the whole process when it loses its
  // server.
  void TearDown() override {
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
    server_.terminate();
    server_.waitForFinished(5000);
  }
  QString Port() const { return QString::fromStdString(peer_.Link() + ":115200"); }
  Window Focus() {
    const Window w = FindMainWindow(dpy_);
    if (w != 0) {
      // The focus is set by hand, and the pause gives the program time to notice it before keys
      // arrive.
      XSetInputFocus(dpy_, w, RevertToPointerRoot, CurrentTime);
      XSync(dpy_, False);
      QThread::msleep(300);
    }
    return w;
  }

  QProcess server_;
  QString display_;
  BasicPeer peer_;
  TempDir dir_;
  Display* dpy_ = nullptr;
};

TEST_F(ScriptWindow, TheBootTestGivesTheSameResultAsHeadless) {
  WindowRun run(display_, {"--script", QString::fromStdString(Examples + "/boot.lua"), Port()});
  EXPECT_EQ(run.Finish(), 0) << run.Err();
  EXPECT_NE(run.Err().find("boot test passed"), std::string::npos) << run.Err();
}

TEST_F(ScriptWindow, WhileTheScriptWaitsTheWindowTakesKeysAndPaints) {
  // The sums are chosen so that the echo cannot pass for the answer: 1084/2 gives 542 and 2186/2
  // gives 1093, and neither result occurs in the typed line. The %f patterns accept the number
  // only when no other digit touches it.
  dir_.Write("keys.lua",
             "sendline('PRINT 1+1')\nexpect('PRINT 1%+1')\nexpect('%f[%d]2%f[%D]', 5000)\nlog('type now')\n"
             "expect('%f[%d]542%f[%D]', 30000)\nupload(arg[1])\nsendline('RUN')\nexpect('RUN')\n"
             "expect('Drawn:', 20000)\nwait_quiet(300, 5000)\nassert(pixel(550, 170) == 0x00ff00)\n"
             "log('look now')\nexpect('%f[%d]1093%f[%D]', 30000)\nexit(0)\n");
  WindowRun run(display_, {"--script", QString::fromStdString(dir_.Path() + "/keys.lua"), Port(), "--",
                           QString::fromStdString(Examples + "/shapes.bas")});
  ASSERT_TRUE(run.WaitFor("type now")) << run.Err();
  const Window w = Focus();
  ASSERT_NE(w, 0u);
  // Green already in the window is the baseline, so only what the drawing adds is counted below.
  // The check for 0 or more rules out a failed grab.
  const int greenBefore = CountColour(dpy_, w, 0x00ff00);
  EXPECT_GE(greenBefore, 0);
  // The user's sum reaches the board, and its answer ends the script's wait.
  TypeLine(dpy_, "print 1084/2");
  ASSERT_TRUE(run.WaitFor("look now")) << run.Err();
  // The window has painted the shapes the script checked, while it waits again.
  QThread::msleep(500);
  EXPECT_GT(CountColour(dpy_, w, 0x00ff00), greenBefore + 5000) << "the triangle is on the display";
  TypeLine(dpy_, "print 2186/2");
  EXPECT_EQ(run.Finish(), 0) << run.Err();
}

TEST_F(ScriptWindow, ClosingTheWindowWhileTheScriptWaitsEndsIt) {
  // The script would wait 60 s, while Finish allows 10 s, so a timeout in the script cannot pass
  // for the close.
  dir_.Write("wait.lua", "log('waiting')\nexpect('never', 60000)\n");
  const QString path = QString::fromStdString(dir_.Path() + "/wait.lua");
  WindowRun run(display_, {"--script", path, Port()});
  ASSERT_TRUE(run.WaitFor("waiting")) << run.Err();
  const Window w = FindMainWindow(dpy_);
  ASSERT_NE(w, 0u);
  // This is the message a window manager sends when the user closes a window. Format 32 means the
  // data is read from the l array.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy_, w, False, NoEventMask, &e);
  // Finish makes no Xlib call, so without the flush the message could stay in the client's buffer.
  XFlush(dpy_);
  EXPECT_EQ(run.Finish(10000), 1) << run.Err();
  EXPECT_NE(run.Err().find("quorvel: " + path.toStdString() + ": the window was closed before the script ended"),
            std::string::npos)
      << run.Err();
}

#else

// Keeps the suite visible as skipped in a build without the extension.
TEST(ScriptWindow, NeedsXTest) { GTEST_SKIP() << "built without libXtst"; }

#endif

}  // namespace
}  // namespace quorvel::test
