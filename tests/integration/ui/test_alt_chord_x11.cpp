// SPDX-License-Identifier: MIT
// Alt commands typed on a real X server: the window under Xvfb, the keys pressed and let go
// through XTest, as a keyboard or xdotool gives them.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/command_list.h"
#include "support/ui_fixture.h"
#include "support/xvfb.h"
#include "ui/settings_window.h"

#if QUORVEL_TEST_XTEST
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

namespace quorvel::test {
namespace {

constexpr const char* ChildVariable = "QUORVEL_ALT_CHORD_CHILD";

#if QUORVEL_TEST_XTEST

int Separators(TForm2& form) {
  form.FlushList();
  return static_cast<int>(form.RichEdit1->toPlainText().split('\n').count(QString::fromLatin1(SeparatorLine)));
}

// One key going down or up, by its keysym.
struct Stroke {
  KeySym Sym;
  bool Down;
};

void Strike(Display* dpy, const std::vector<Stroke>& strokes) {
  for (const Stroke& s : strokes) XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, s.Sym), s.Down ? True : False, 0);
  XSync(dpy, False);
}

// Child: the window on the server named by DISPLAY, offline, so that typed keys show on its
// screen; each chord is followed by a plain letter, which tells when X has delivered it all.
void RunChild() {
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
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  int event = 0, error = 0, major = 0, minor = 0;
  ASSERT_TRUE(XTestQueryExtension(dpy, &event, &error, &major, &minor));
  // No window manager runs: the window is given the keyboard as one would give it.
  XSetInputFocus(dpy, static_cast<Window>(form1.winId()), RevertToPointerRoot, CurrentTime);
  XSync(dpy, False);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form1.isActiveWindow(); }, 5000));

  struct Case {
    const char* Name;
    std::vector<Stroke> Strokes;
    int Commands;
  } cases[] = {
      {"Alt held over the key", {{XK_Alt_L, true}, {XK_0, true}, {XK_0, false}, {XK_Alt_L, false}}, 1},
      // What xdotool key alt+0 sends: the keys let go in the order they went down.
      {"Alt let go first", {{XK_Alt_L, true}, {XK_0, true}, {XK_Alt_L, false}, {XK_0, false}}, 1},
      {"Alt only between", {{XK_0, true}, {XK_Alt_L, true}, {XK_Alt_L, false}, {XK_0, false}}, 0},
      {"plain", {{XK_0, true}, {XK_0, false}}, 0},
  };
  KeySym marker = XK_a;
  for (const Case& c : cases) {
    const int before = Separators(form2);
    Strike(dpy, c.Strokes);
    Strike(dpy, {{marker, true}, {marker, false}});
    const auto typed = static_cast<uint8_t>('a' + (marker - XK_a));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form1.State().LastKey == typed; }, 5000)) << c.Name;
    EXPECT_EQ(Separators(form2) - before, c.Commands) << c.Name;
    ++marker;
  }
  EXPECT_EQ(form1.State().Screen.RowText(1).substr(0, 7), "ab0c0d ") << "what reached the screen";
  // The command of the report: xdotool key alt+s opens the settings window.
  Strike(dpy, {{XK_Alt_L, true}, {XK_s, true}, {XK_Alt_L, false}, {XK_s, false}});
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const WindowDriver win(form1);
        return win.SettingsWindowShown() && win.SettingsWindowShown()->isVisible();
      },
      5000));
  XCloseDisplay(dpy);
}

#endif

TEST(AltChordUnderX, QuickChordsRunTheirCommands) {
#if QUORVEL_TEST_XTEST
  if (qEnvironmentVariableIsSet(ChildVariable)) return RunChild();
  QProcess server;
  QString why;
  const QString display = StartXvfb(server, why);
  if (display.isEmpty()) GTEST_SKIP() << why.toStdString();
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("DISPLAY", display);
  env.remove("XAUTHORITY");
  env.remove("WAYLAND_DISPLAY");
  env.insert(ChildVariable, "1");
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=AltChordUnderX.*")});
  const bool finished = child.waitForFinished(60000);
  const std::string output = QString::fromLocal8Bit(child.readAll()).toStdString();
  server.terminate();
  server.waitForFinished(5000);
  ASSERT_TRUE(finished) << output;
  EXPECT_EQ(child.exitCode(), 0) << output;
  EXPECT_EQ(output.find("[  SKIPPED ]"), std::string::npos) << output;
#else
  GTEST_SKIP() << "built without libXtst";
#endif
}

}  // namespace
}  // namespace quorvel::test
