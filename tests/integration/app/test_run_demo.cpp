// SPDX-License-Identifier: MIT
// ./run.sh's demo as a newcomer meets it: the window comes up talking to the BASIC peer, and
// what is typed into it first is answered on its screen. The real program runs under Xvfb; keys
// go in by the X test extension, and the screen is read back from the X server.
#include <dlfcn.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cstring>
#include <optional>
#include <string>

#include "support/ser2net_peer.h"
#include "support/xvfb.h"

// Last: Xlib's macros (Bool, Status, None) would break the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace quorvel::test {
namespace {

const QString Program = QStringLiteral(QUORVEL_BINARY_DIR "/quorvel");

// libX11 and libXtst, opened at run time: the program links neither, and this test is the only
// one of its folder that speaks X.
struct XLibs {
  void* X11 = nullptr;
  void* Xtst = nullptr;
  Display* (*OpenDisplay)(const char*) = nullptr;
  int (*CloseDisplay)(Display*) = nullptr;
  Window (*Root)(Display*) = nullptr;
  Status (*QueryTree)(Display*, Window, Window*, Window*, Window**, unsigned*) = nullptr;
  Status (*FetchName)(Display*, Window, char**) = nullptr;
  int (*Free)(void*) = nullptr;
  Status (*GetWindowAttributes)(Display*, Window, XWindowAttributes*) = nullptr;
  Bool (*TranslateCoordinates)(Display*, Window, Window, int, int, int*, int*, Window*) = nullptr;
  int (*SetInputFocus)(Display*, Window, int, Time) = nullptr;
  int (*Sync)(Display*, Bool) = nullptr;
  KeyCode (*KeysymToKeycode)(Display*, KeySym) = nullptr;
  KeySym (*KeycodeToKeysym)(Display*, KeyCode, int, int) = nullptr;
  XImage* (*GetImage)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
  int (*FakeKeyEvent)(Display*, unsigned, Bool, unsigned long) = nullptr;
  int (*FakeMotionEvent)(Display*, int, int, int, unsigned long) = nullptr;

  template <typename F>
  bool Find(void* lib, F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(lib, name));
    return f != nullptr;
  }
  // Empty when every function was found, else what is missing.
  std::string Open() {
    X11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    Xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!X11 || !Xtst) return "libX11 or libXtst cannot be loaded";
    const bool all =
        Find(X11, OpenDisplay, "XOpenDisplay") && Find(X11, CloseDisplay, "XCloseDisplay") &&
        Find(X11, Root, "XDefaultRootWindow") && Find(X11, QueryTree, "XQueryTree") &&
        Find(X11, FetchName, "XFetchName") && Find(X11, Free, "XFree") &&
        Find(X11, GetWindowAttributes, "XGetWindowAttributes") &&
        Find(X11, TranslateCoordinates, "XTranslateCoordinates") && Find(X11, SetInputFocus, "XSetInputFocus") &&
        Find(X11, Sync, "XSync") && Find(X11, KeysymToKeycode, "XKeysymToKeycode") &&
        Find(X11, KeycodeToKeysym, "XkbKeycodeToKeysym") && Find(X11, GetImage, "XGetImage") &&
        Find(Xtst, FakeKeyEvent, "XTestFakeKeyEvent") && Find(Xtst, FakeMotionEvent, "XTestFakeMotionEvent");
    return all ? std::string() : "a function of libX11 or libXtst is missing";
  }
  ~XLibs() {
    if (Xtst) dlclose(Xtst);
    if (X11) dlclose(X11);
  }
};

// The viewable top-level window whose title begins with "Quorvel", or 0.
Window FindQuorvel(XLibs& x, Display* dpy) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!x.QueryTree(dpy, x.Root(dpy), &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    XWindowAttributes a{};
    if (x.FetchName(dpy, children[i], &name) && name) {
      if (std::strncmp(name, "Quorvel", 7) == 0 && std::strncmp(name, "Quorvel keys", 12) != 0 &&
          x.GetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable)
        found = children[i];
      x.Free(name);
    }
  }
  if (children) x.Free(children);
  return found;
}

void TypeKey(XLibs& x, Display* dpy, KeySym sym) {
  const KeyCode code = x.KeysymToKeycode(dpy, sym);
  const bool shift = x.KeycodeToKeysym(dpy, code, 0, 0) != sym;
  const KeyCode shiftCode = x.KeysymToKeycode(dpy, XK_Shift_L);
  if (shift) x.FakeKeyEvent(dpy, shiftCode, True, CurrentTime);
  x.FakeKeyEvent(dpy, code, True, CurrentTime);
  x.FakeKeyEvent(dpy, code, False, CurrentTime);
  if (shift) x.FakeKeyEvent(dpy, shiftCode, False, CurrentTime);
  x.Sync(dpy, False);
  QThread::msleep(20);
}

// The window as the X server shows it.
QImage GrabWindow(XLibs& x, Display* dpy, Window w) {
  XWindowAttributes a{};
  if (!x.GetWindowAttributes(dpy, w, &a)) return {};
  int left = 0, top = 0;
  Window child = 0;
  x.TranslateCoordinates(dpy, w, x.Root(dpy), 0, 0, &left, &top, &child);
  XImage* image = x.GetImage(dpy, x.Root(dpy), left, top, static_cast<unsigned>(a.width),
                             static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (!image) return {};
  QImage shot(a.width, a.height, QImage::Format_RGB32);
  for (int row = 0; row < a.height; ++row)
    for (int col = 0; col < a.width; ++col)
      shot.setPixel(col, row, static_cast<QRgb>(XGetPixel(image, col, row) & 0xFFFFFF) | 0xFF000000u);
  XDestroyImage(image);
  return shot;
}

// Whether picture stands somewhere in shot, pixel for pixel.
bool Contains(const QImage& shot, const QImage& picture) {
  const QImage p = picture.convertToFormat(QImage::Format_RGB32);
  for (int top = 0; top + p.height() <= shot.height(); ++top)
    for (int left = 0; left + p.width() <= shot.width(); ++left) {
      bool same = true;
      for (int row = 0; row < p.height() && same; ++row)
        for (int col = 0; col < p.width() && same; ++col)
          same = (shot.pixel(left + col, top + row) & 0xFFFFFF) == (p.pixel(col, row) & 0xFFFFFF);
      if (same) return true;
    }
  return false;
}

// The bytes a recording holds, its records' payloads one after another (each record: seconds,
// microseconds and length as 32-bit little-endian numbers, then the bytes).
QByteArray Received(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray file = f.readAll();
  QByteArray bytes;
  for (qsizetype at = 0; at + 12 <= file.size();) {
    const auto* length = reinterpret_cast<const uchar*>(file.constData() + at + 8);
    const qsizetype n = length[0] | length[1] << 8 | length[2] << 16 | qsizetype{length[3]} << 24;
    bytes += file.mid(at + 12, n);
    at += 12 + n;
  }
  return bytes;
}

// The picture the program draws of what a recording received, with or without the cursor mark.
QImage Render(const QString& recording, const QString& png, bool cursor) {
  QProcess p;
  QStringList args{"--render", recording, "-o", png};
  if (cursor) args << "--cursor";
  p.start(Program, args);
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
  return QImage(png);
}

// The demo on its pseudo-terminal, and served by ser2net as a network port (--demo-net).
class RunDemo : public ::testing::TestWithParam<const char*> {};

TEST_P(RunDemo, TypedBasicIsAnsweredOnTheScreenWithNothingTypedFirst) {
  const QString option = QString::fromLatin1(GetParam());
  for (const char* tool : {"bwbasic", "socat"})
    if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " is not installed";
  if (option == "--demo-net" && !Ser2netPeer::Available()) GTEST_SKIP() << "ser2net is not installed";
  XLibs x;
  const std::string missing = x.Open();
  if (!missing.empty()) GTEST_SKIP() << missing;
  QProcess server;
  QString why;
  const QString display = StartXvfb(server, why);
  if (display.isEmpty()) GTEST_SKIP() << "no X server: " << why.toStdString();

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // run.sh starts this in the program's place: the program itself, recording what it receives,
  // its pid kept for the orderly end.
  const QString recording = dir.filePath("received.ttyrec");
  const QString pidFile = dir.filePath("quorvel.pid");
  const QString wrapper = dir.filePath("quorvel");
  {
    QFile w(wrapper);
    ASSERT_TRUE(w.open(QIODevice::WriteOnly));
    w.write(QString("#!/bin/sh\necho $$ >'%1'\nexec '%2' --record '%3' \"$@\"\n")
                .arg(pidFile, Program, recording)
                .toLocal8Bit());
    w.close();
    w.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QUORVEL_BIN", wrapper);
  env.insert("XDG_RUNTIME_DIR", runtime.path());
  env.insert("DISPLAY", display);
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.remove("XAUTHORITY");
  env.remove("WAYLAND_DISPLAY");
  QProcess script;
  script.setProcessEnvironment(env);
  script.setProcessChannelMode(QProcess::MergedChannels);
  script.start(QStringLiteral(QUORVEL_SOURCE_DIR "/run.sh"), option.isEmpty() ? QStringList() : QStringList{option});
  ASSERT_TRUE(script.waitForStarted(10000));

  Display* dpy = x.OpenDisplay(display.toLocal8Bit().constData());
  ASSERT_NE(dpy, nullptr) << display.toStdString();
  // Up and talking to the peer: the window is shown and the interpreter's prompt has arrived.
  Window window = 0;
  const QDeadlineTimer up(30000);
  while (!up.hasExpired() && (!window || !Received(recording).contains("bwBASIC: "))) {
    QThread::msleep(100);
    if (!window) window = FindQuorvel(x, dpy);
  }
  std::optional<std::string> failure;
  if (!window) failure = "no Quorvel window";
  else if (!Received(recording).contains("bwBASIC: ")) failure = "the peer's prompt never arrived: not connected";

  QImage shot, plain, marked;
  QByteArray received;
  if (!failure) {
    XWindowAttributes a{};
    x.GetWindowAttributes(dpy, window, &a);
    int left = 0, top = 0;
    Window child = 0;
    x.TranslateCoordinates(dpy, window, x.Root(dpy), a.width / 2, a.height / 2, &left, &top, &child);
    x.FakeMotionEvent(dpy, -1, left, top, CurrentTime);
    x.SetInputFocus(dpy, window, RevertToPointerRoot, CurrentTime);
    x.Sync(dpy, False);
    QThread::msleep(300);
    for (const char c : std::string("PRINT 1+1")) TypeKey(x, dpy, c == '+' ? XK_plus : static_cast<KeySym>(c));
    TypeKey(x, dpy, XK_Return);
    const QDeadlineTimer answered(15000);
    while (!answered.hasExpired() && !Received(recording).contains(" 2\r\nbwBASIC: ")) QThread::msleep(100);
    received = Received(recording);
    // The screen holds what arrived: the window's picture contains the program's own rendering
    // of the received bytes, with the cursor mark lit or out as it blinks.
    plain = Render(recording, dir.filePath("plain.png"), false);
    marked = Render(recording, dir.filePath("marked.png"), true);
    const QDeadlineTimer seen(5000);
    bool shown = false;
    while (!shown && !seen.hasExpired() && !plain.isNull() && !marked.isNull()) {
      shot = GrabWindow(x, dpy, window);
      shown = Contains(shot, plain) || Contains(shot, marked);
      if (!shown) QThread::msleep(150);
    }
    if (!shown) {
      shot.save(QStringLiteral(QUORVEL_BINARY_DIR "/run_demo_window.png"));
      failure = "the window does not show what arrived (see run_demo_window.png)";
    }
  }

  QFile pid(pidFile);
  if (pid.open(QIODevice::ReadOnly)) ::kill(static_cast<pid_t>(pid.readAll().trimmed().toInt()), SIGTERM);
  const bool ended = script.waitForFinished(20000);
  if (!ended) script.kill(), script.waitForFinished(5000);
  x.CloseDisplay(dpy);
  server.terminate();
  server.waitForFinished(5000);
  const std::string output = script.readAll().toStdString();

  ASSERT_FALSE(failure) << *failure << "\n" << output;
  EXPECT_NE(received.indexOf("PRINT 1+1\r\n 2\r\n"), -1) << "the peer's echo and answer: " << received.toStdString();
  EXPECT_TRUE(ended) << "run.sh ends with the program";
  EXPECT_EQ(script.exitCode(), 128 + SIGTERM) << "the program's own status after SIGTERM\n" << output;
  EXPECT_FALSE(QDir(runtime.path()).entryList({"quorvel-demo.*"}, QDir::Dirs).size()) << "the demo folder is left";
}

INSTANTIATE_TEST_SUITE_P(Demo, RunDemo, ::testing::Values("", "--demo-net"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param[0] ? "Ser2net" : "Pty");
                         });

}  // namespace
}  // namespace quorvel::test
