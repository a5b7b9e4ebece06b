// SPDX-License-Identifier: MIT
// quorvel --headless --script as CI runs it: bwbasic on a pseudo-terminal, the boot test of
// examples/, its exit status and its one line when a check or the script itself fails.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "os/system_services.h"
#include "support/bwbasic_peer.h"
#include "support/lrzsz_peer.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"

namespace quorvel::test {
namespace {

// Runs the real program as a child process with no display and judges it from outside, by exit
// status, stderr and the files it leaves. Quorvel() does each run and hands back an Outcome. The
// HeadlessScript tests drive a BASIC interpreter, which the fixture starts anew for each test,
// while the transfer test uses a shell on its own pseudo-terminal and the command-line test needs
// no peer. Scripts are either taken from the examples folder, edited copies of those, or short
// ones written to a temporary folder.
const QString Program = QStringLiteral(QUORVEL_BINARY_DIR "/quorvel");
const std::string Examples = QUORVEL_SOURCE_DIR "/examples";

// Code stays -1 unless the program exits by itself, so a crash or a timeout can't be mistaken for
// status 0, 1 or 2.
struct Outcome {
  int Code = -1;
  std::string Err;
  double Seconds = 0;
};

// A server's session: no display at all.
Outcome Quorvel(const QStringList& args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // QT_QPA_PLATFORM goes as well as the display names: a value inherited from the caller's
  // environment would choose the platform plugin and hide whether the program copes without one.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM"})
    env.remove(QString::fromLatin1(name));
  p.setProcessEnvironment(env);
  const auto start = std::chrono::steady_clock::now();
  p.start(Program, args);
  Outcome o;
  // This limit must stay above every wait inside the scripts, such as the 60000 ms transfer. When
  // it runs out, the child is killed and Code keeps its -1, with Err replaced by a fixed text.
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished(5000);
    o.Err = "did not end";
    return o;
  }
  o.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // After a crash exitCode() means nothing, so only a normal exit passes its status on.
  o.Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  o.Err = QString::fromLocal8Bit(p.readAllStandardError()).toStdString();
  return o;
}

// The 1-based line of the file's first line holding text.
int LineOf(const std::string& source, const std::string& text) {
  const size_t at = source.find(text);
  if (at == std::string::npos) return -1;
  return 1 + static_cast<int>(std::count(source.begin(), source.begin() + static_cast<long>(at), '\n'));
}

// Changes the first occurrence only, and returns the text untouched when from is absent; the
// caller compares the two to notice that.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class HeadlessScript : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test here has to look for the
    // tools itself.
    if (!OnPath("bwbasic") || !OnPath("socat")) GTEST_SKIP() << "needs bwbasic and socat";
    ASSERT_TRUE(peer_.Ready()) << peer_.Log();
  }
  QString Port() const { return QString::fromStdString(peer_.Link() + ":115200"); }
  BasicPeer peer_;
  TempDir dir_;
};

TEST_F(HeadlessScript, TheBootTestPassesAgainstTheDemoPeer) {
  const Outcome o = Quorvel({"--headless", "--script", QString::fromStdString(Examples + "/boot.lua"), Port()});
  EXPECT_EQ(o.Code, 0) << o.Err;
  EXPECT_NE(o.Err.find("boot test passed"), std::string::npos) << o.Err;
}

// The same script with a wrong answer expected, and with a wrong colour: status 1 and one line
// naming the script and the line of the check that failed.
TEST_F(HeadlessScript, AWrongExpectationEndsWithOneLineNamingItsLine) {
  const std::string boot = ReadAll(Examples + "/boot.lua");
  struct Case {
    const char* name;
    std::string from, to, says;
  } cases[] = {
      {"a sum", "expect(\"%f[%d]2%f[%D]\", 5000)", "expect(\"%f[%d]3%f[%D]\", 1500)",
       "expect(\"%f[%d]3%f[%D]\") timed out after 1500 ms"},
      {"a colour", "pixel(550, 170) == 0x00ff00", "pixel(550, 170) == 0x0000ff", "no green inside the triangle"},
  };
  for (const Case& c : cases) {
    const std::string script = Replaced(boot, c.from, c.to);
    // If boot.lua is reworded and no longer holds the text to replace, the run would test the
    // unchanged script; this stops the test first.
    ASSERT_NE(script, boot) << c.name;
    dir_.Write("wrong.lua", script);
    const QString path = QString::fromStdString(dir_.Path() + "/wrong.lua");
    // A peer of its own: the one before may still hold the program.
    BasicPeer peer;
    ASSERT_TRUE(peer.Ready()) << peer.Log();
    const Outcome o = Quorvel({"--headless", "--script", path, QString::fromStdString(peer.Link() + ":115200"), "--",
                               QString::fromStdString(Examples + "/shapes.bas")});
    EXPECT_EQ(o.Code, 1) << c.name << ": " << o.Err;
    // The line number is worked out from the edited script, so boot.lua can gain or lose lines
    // without this test changing.
    const std::string line = "quorvel: " + path.toStdString() + ":" + std::to_string(LineOf(script, c.to)) + ": ";
    // rfind with position 0 can match only at the very start, so nothing may be printed ahead of
    // this line.
    EXPECT_EQ(o.Err.rfind(line, 0), 0u) << c.name << ": " << o.Err;
    EXPECT_NE(o.Err.find(c.says), std::string::npos) << c.name << ": " << o.Err;
    // Exactly one newline means one complete line: no stack trace and no second message.
    EXPECT_EQ(std::count(o.Err.begin(), o.Err.end(), '\n'), 1) << c.name << ": " << o.Err;
  }
}

TEST_F(HeadlessScript, AnEndlessLoopIsStoppedByItsBound) {
  // The pattern's %+ is a literal plus, since a bare + is a repeat sign in Lua patterns. The
  // loop's body, n = n + 1, is the fifth line of the script, which is where the message below must
  // point.
  dir_.Write("loop.lua", "sendline('PRINT 1+1')\nexpect('PRINT 1%+1')\nlocal n = 0\nwhile true do\n  n = n + 1\nend\n");
  const QString path = QString::fromStdString(dir_.Path() + "/loop.lua");
  const Outcome o = Quorvel({"--headless", "--script", path, Port()});
  EXPECT_EQ(o.Code, 1) << o.Err;
  EXPECT_EQ(o.Err.rfind("quorvel: " + path.toStdString() + ":5: stopped after ", 0), 0u) << o.Err;
  EXPECT_EQ(std::count(o.Err.begin(), o.Err.end(), '\n'), 1) << o.Err;
}

// The screenshot is the picture --render makes of a recording of the same session.
TEST_F(HeadlessScript, AScreenshotIsWhatRenderShows) {
  const std::string shot = dir_.Path() + "/shot.png", rec = dir_.Path() + "/session.rec",
                    rendered = dir_.Path() + "/rendered.png";
  // The order matters: the echo of RUN is consumed first, then the program's own "Drawn:" is
  // awaited, and the quiet time lets the last output arrive before the picture is taken. arg[1]
  // and arg[2] are the two paths given after "--".
  dir_.Write("shot.lua",
             "upload(arg[1])\nsendline('RUN')\nexpect('RUN')\nexpect('Drawn:', 20000)\n"
             "wait_quiet(300)\nscreenshot(arg[2])\n");
  const Outcome o = Quorvel({"--headless", "--record", QString::fromStdString(rec), "--script",
                             QString::fromStdString(dir_.Path() + "/shot.lua"), Port(), "--",
                             QString::fromStdString(Examples + "/shapes.bas"), QString::fromStdString(shot)});
  ASSERT_EQ(o.Code, 0) << o.Err;
  const Outcome r = Quorvel({"--render", QString::fromStdString(rec), "-o", QString::fromStdString(rendered)});
  ASSERT_EQ(r.Code, 0) << r.Err;
  const QImage a(QString::fromStdString(shot)), b(QString::fromStdString(rendered));
  ASSERT_FALSE(a.isNull());
  // Both go to one pixel format first, because QImage's comparison also fails on differing
  // formats. A missing rendering fails here too, as the screenshot is known not to be null.
  EXPECT_EQ(a.convertToFormat(QImage::Format_RGB32), b.convertToFormat(QImage::Format_RGB32));
  // Two equally blank pictures would pass the comparison above; a known green pixel rules that
  // out.
  EXPECT_EQ(a.pixel(550, 170) & 0xFFFFFFu, 0x00FF00u) << "the triangle is in the picture";
}

// transfer() through the relay: a board that runs rz takes the file by ZMODEM.
TEST(ScriptTransfer, AFileGoesToTheBoardByZmodem) {
  if (FindOnPath("rz").empty() || FindOnPath("sz").empty()) GTEST_SKIP() << "lrzsz is not installed";
  TempDir dir;
  std::filesystem::create_directory(dir.Path() + "/peer");
  std::string data;
  // Spreads the bytes over the whole range, control characters included: i = 1 gives 7919 >> 3 =
  // 989, low byte 0xDD, and i = 2 gives 1979, low byte 0xBB. The largest product, about 317
  // million, still fits an int.
  for (int i = 0; i < 40000; ++i) data.push_back(static_cast<char>((i * 7919) >> 3));
  dir.Write("data.bin", data);
  // The second half checks that an unknown protocol raises a Lua error which pcall can catch; if
  // it didn't, the assert would end the script with a failure and the exit status below would show
  // it.
  dir.Write("send.lua",
            "transfer('zmodem', 'send', arg[1], 60000)\nlog('sent')\n"
            "local ok, why = pcall(transfer, 'kermit', 'send', arg[1])\nassert(not ok and why:find('no protocol'))\n");
  PtyPair pty;
  ASSERT_FALSE(pty.Path.empty());
  // Once rz ends, cat takes over the terminal and keeps reading, so the line stays open while the
  // script finishes.
  ShellPeer peer(pty.Master, dir.Path() + "/peer", "rz; echo $? > status; exec cat > after.bin", PeerLine::Drained);
  ASSERT_TRUE(peer.Started());
  const Outcome o =
      Quorvel({"--headless", "--script", QString::fromStdString(dir.Path() + "/send.lua"),
               QString::fromStdString(pty.Path + ":115200"), "--", QString::fromStdString(dir.Path() + "/data.bin")});
  EXPECT_EQ(o.Code, 0) << o.Err;
  EXPECT_NE(o.Err.find("sent"), std::string::npos) << o.Err;
  EXPECT_EQ(ReadAll(dir.Path() + "/peer/data.bin"), data);
}

TEST(ScriptCommandLine, MistakesAreRefusedBeforeAnything) {
  struct Case {
    QStringList args;
    int code;
    const char* says;
  } cases[] = {
      {{"--headless"}, 2, "--headless runs a --script"},
      {{"--script-unsafe"}, 2, "--script-unsafe goes with a --script"},
      {{"--", "x"}, 2, "the arguments after -- are for a --script"},
      {{"--headless", "--script", "/nonexistent/x.lua"}, 1, "quorvel: /nonexistent/x.lua: "},
      {{"--headless", "--script", QString::fromStdString(Examples + "/boot.lua"), "/nonexistent/tty:115200"},
       1,
       "quorvel: cannot connect to /nonexistent/tty:115200: "},
  };
  for (const Case& c : cases) {
    const Outcome o = Quorvel(c.args);
    EXPECT_EQ(o.Code, c.code) << c.args.join(' ').toStdString() << ": " << o.Err;
    // Status 1 cases must print their message as the one and only line, whereas for the usage
    // mistakes with status 2 it's enough that the text appears somewhere in stderr.
    if (c.code == 1) {
      EXPECT_EQ(o.Err.rfind(c.says, 0), 0u) << o.Err;
      EXPECT_EQ(std::count(o.Err.begin(), o.Err.end(), '\n'), 1) << o.Err;
    }
    EXPECT_NE(o.Err.find(c.says), std::string::npos) << o.Err;
  }
}

}  // namespace
}  // namespace quorvel::test
