// SPDX-License-Identifier: MIT
// run.sh as a user starts it: its arguments, and the demo peer's line editing (bwbasic on a pty).
#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <string>

#include "support/child_test.h"

namespace quorvel::test {
namespace {

using Steady = std::chrono::steady_clock;

// The environment of the child run of RunScriptChild.DemoPeer: where run.sh's demo folder is made.
constexpr const char* ChildFlag = "QUORVEL_TEST_DEMO_CHILD";

struct ScriptRun {
  int Code;
  QString Out, Err;
};

// run.sh with args, starting program instead of Quorvel (and building nothing).
ScriptRun RunScript(const QStringList& args, const QString& program, const QProcessEnvironment& extra = {}) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QUORVEL_BIN", program);
  for (const QString& key : extra.keys()) env.insert(key, extra.value(key));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(QUORVEL_SOURCE_DIR "/run.sh"), args);
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished();
    return {-1, {}, "run.sh did not finish"};
  }
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAllStandardOutput()),
          QString::fromLocal8Bit(p.readAllStandardError())};
}

// A port given to run.sh reaches the program as its own argument, so the program's default
// speed is the only one; echo stands in for the program and shows what it was given.
TEST(RunScript, AnyPortNameIsPassedToTheProgramAsItIs) {
  const QString echoProgram = QStandardPaths::findExecutable("echo");
  ASSERT_FALSE(echoProgram.isEmpty());
  struct Case {
    QStringList args;
    int code;
    QString given;  // the program's arguments, as echo prints them
  } cases[] = {
      {{"ttyUSB0"}, 0, "ttyUSB0\n"},
      {{"/dev/ttyUSB0"}, 0, "/dev/ttyUSB0\n"},
      {{"serial0"}, 0, "serial0\n"},
      {{"ttyACM0:115200"}, 0, "ttyACM0:115200\n"},
      {{"ttyUSB0:9600 dtr=off rts=off"}, 0, "ttyUSB0:9600 dtr=off rts=off\n"},
      {{"--no-demo"}, 0, "\n"},
      {{"--bogus"}, 2, ""},
      {{"ttyUSB0", "ttyUSB1"}, 2, ""},
  };
  for (const Case& c : cases) {
    const ScriptRun r = RunScript(c.args, echoProgram);
    EXPECT_EQ(r.Code, c.code) << c.args.join(' ').toStdString() << ": " << r.Err.toStdString();
    EXPECT_EQ(r.Out, c.given) << c.args.join(' ').toStdString();
    if (c.code != 0) {
      EXPECT_FALSE(r.Err.isEmpty()) << "a refusal says why";
    }
  }
}

// --help says what run.sh does, beginning with its usage, and nothing of the licence.
TEST(RunScript, HelpBeginsWithTheUsage) {
  const ScriptRun r = RunScript({"--help"}, QStandardPaths::findExecutable("false"));
  EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_TRUE(r.Out.startsWith("Usage: ./run.sh")) << r.Out.toStdString();
  EXPECT_FALSE(r.Out.contains("SPDX")) << r.Out.toStdString();
  for (const char* option : {"--no-demo", "--demo-net", "ttyUSB0", "115200"})
    EXPECT_TRUE(r.Out.contains(option)) << option;
}

// The terminal side of the demo line, as Quorvel sees it: raw bytes both ways.
class Line {
 public:
  explicit Line(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    termios t{};
    if (fd_ >= 0 && tcgetattr(fd_, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(fd_, TCSANOW, &t);
    }
  }
  ~Line() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Open() const { return fd_ >= 0; }
  void Send(const std::string& bytes) { [[maybe_unused]] const ssize_t n = ::write(fd_, bytes.data(), bytes.size()); }
  // What arrives until it ends with the prompt, or until the time is up.
  std::string UntilPrompt(int ms = 10000) {
    std::string got;
    const Steady::time_point until = Steady::now() + std::chrono::milliseconds(ms);
    while (Steady::now() < until && !EndsWithPrompt(got)) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

 private:
  static bool EndsWithPrompt(const std::string& s) {
    const std::string prompt = "bwBASIC: ";
    return s.size() >= prompt.size() && s.compare(s.size() - prompt.size(), prompt.size(), prompt) == 0;
  }
  int fd_;
};

// Run by run.sh in place of Quorvel (see DemoPeerEditsLinesAsQuorvelTypesThem).
QUORVEL_CHILD_TEST(RunScriptChild, DemoPeer, ChildFlag) {
  const std::string pattern = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString() + "/quorvel-demo.*/basic";
  glob_t found{};
  ASSERT_EQ(glob(pattern.c_str(), 0, nullptr, &found), 0) << pattern;
  const std::string link = found.gl_pathv[0];
  globfree(&found);
  Line line(link);
  ASSERT_TRUE(line.Open()) << link;
  ASSERT_NE(line.UntilPrompt(), "") << "the interpreter's first prompt";
  // Backspace as Quorvel sends it (BS) erases the 2.
  line.Send("PRINT 12\b3\r");
  const std::string erased = line.UntilPrompt();
  EXPECT_NE(erased.find("\r\n 13\r\n"), std::string::npos) << erased;
  // Ctrl+U clears the line typed so far.
  line.Send("PRINT 99\x15PRINT 5\r");
  const std::string cleared = line.UntilPrompt();
  EXPECT_NE(cleared.find("\r\n 5\r\n"), std::string::npos) << cleared;
  // Ctrl+C interrupts a running program, and the interpreter carries on.
  for (const char* typed : {"NEW\r", "10 FOR I=1 TO 100000000\r", "20 NEXT I\r"}) {
    line.Send(typed);
    line.UntilPrompt();
  }
  line.Send("RUN\r");
  usleep(300000);
  line.Send("\x03");
  EXPECT_NE(line.UntilPrompt().find("interrupted"), std::string::npos);
  line.Send("PRINT 6*7\r");
  EXPECT_NE(line.UntilPrompt().find("\r\n 42\r\n"), std::string::npos);
}

TEST(RunScript, DemoPeerEditsLinesAsQuorvelTypesThem) {
  for (const char* tool : {"bwbasic", "socat"})
    if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " is not installed";
  QTemporaryDir runtime;
  QProcessEnvironment env;
  env.insert("XDG_RUNTIME_DIR", runtime.path());
  env.insert(ChildFlag, "1");
  env.insert("GTEST_FILTER", "RunScriptChild.DemoPeer");
  const ScriptRun r = RunScript({}, QCoreApplication::applicationFilePath(), env);
  EXPECT_EQ(r.Code, 0) << r.Out.toStdString() << r.Err.toStdString();
  EXPECT_TRUE(r.Out.contains("[  PASSED  ] 1 test")) << r.Out.toStdString();
  EXPECT_FALSE(r.Out.contains("SKIPPED")) << r.Out.toStdString();
  EXPECT_TRUE(r.Out.contains(runtime.path() + "/quorvel-demo.")) << "the CONNECT text names the link";
}

}  // namespace
}  // namespace quorvel::test
