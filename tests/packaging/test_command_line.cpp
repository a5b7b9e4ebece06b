// SPDX-License-Identifier: MIT
// The program's command line, run as a user runs it: usage, version, refusals, connect at start,
// and the manual page that describes it.
#include <gtest/gtest.h>

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <set>

#include "packaging/program_run.h"
#include "support/no_display.h"

namespace quorvel::test {
namespace {

const QString Program = QStringLiteral(QUORVEL_PROGRAM);
const std::string UsageStart = "Usage: quorvel [options] [PORT[:BAUD]]\n";

// No display at all: a program that started its window here would fail, not exit 2 or 0.
QProcessEnvironment Headless() { return WithoutDisplay("xcb"); }

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }
std::string AfterFirstLine(const std::string& text) {
  const size_t end = text.find('\n');
  return end == std::string::npos ? std::string() : text.substr(end + 1);
}

struct Refusal {
  QStringList Args;
  std::string Error;  // the one line before the pointer to --help
};

TEST(CommandLine, MistakesPrintOneLineAndAPointerToHelpAndExit2BeforeAnyWindow) {
  const Refusal cases[] = {
      {{"--bogus"}, "quorvel: Unknown option 'bogus'"},
      {{"-x"}, "quorvel: Unknown option 'x'"},
      {{""}, "quorvel: an empty PORT"},
      {{":9600"}, "quorvel: ':9600' names no port before the colon"},
      {{"ttyS0:"}, "quorvel: 'ttyS0:' gives no speed after the colon"},
      {{"ttyS0:fast"}, "quorvel: 'fast' is not a speed the port can be set to"},
      {{"ttyS0:0"}, "quorvel: '0' is not a speed the port can be set to"},
      {{"ttyS0:9600:1"}, "quorvel: '9600:1' is not a speed the port can be set to"},
      {{"ttyS0:9600", "ttyS1:9600"}, "quorvel: more than one PORT given"},
      {{"tcp://[::1]:2000:fast"}, "quorvel: 'fast' is not a speed the port can be set to"},
      {{"-b", "fast", "ttyS0"}, "quorvel: 'fast' is not a speed the port can be set to"},
      {{"--baud=0", "rfc2217://lab-pi:2000"}, "quorvel: '0' is not a speed the port can be set to"},
      {{"-b", "9600", "ttyS0:9600"},
       "quorvel: 'ttyS0:9600' has a speed already; give it there or with --baud, not both"},
      {{"-b", "9600"}, "quorvel: --baud needs a PORT to connect to"},
      {{"-b"}, "quorvel: Missing value after '-b'"},
      {{"-platform"}, "quorvel: Missing value after '-platform'"},
      {{"--log-append"}, "quorvel: --log-append needs --log FILE"},
      {{"--exit-on-fail"}, "quorvel: --exit-on-fail needs a PORT to connect to"},
      {{"-b9600"}, "quorvel: --baud needs a PORT to connect to"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    const ProgramRun run = RunToEnd(Program, c.Args, Headless());
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, 2) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(FirstLine(run.Err), c.Error);
    EXPECT_EQ(AfterFirstLine(run.Err), "Try 'quorvel --help' for the options.\n") << "not the whole usage";
  }
}

TEST(CommandLine, HelpAndVersionNeedNoDisplay) {
  const std::string version = "quorvel " QUORVEL_VERSION "\n";
  const struct {
    QString Arg;
    std::string OutStart;
  } cases[] = {{"--help", UsageStart}, {"-h", UsageStart}, {"--version", version}, {"-v", version}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Arg.toStdString());
    const ProgramRun run = RunToEnd(Program, {c.Arg}, Headless());
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out.substr(0, c.OutStart.size()), c.OutStart);
    EXPECT_EQ(run.Err, "");
  }
  const ProgramRun help = RunToEnd(Program, {"--help"}, Headless());
  EXPECT_NE(help.Out.find("PORT:BAUD"), std::string::npos);
  EXPECT_NE(help.Out.find("--version"), std::string::npos);
}

// A port on the command line opens at once, with no prompt, at the speed it names, the one of
// --baud, or 115200: the program answers ENQ with ACK as soon as it is online. Qt's own
// -platform option passes through.
TEST(CommandLine, PortConnectsAtStartAtItsSpeedTheBaudOptionsOrTheDefault) {
  const struct {
    QStringList Before;
    std::string After;  // appended to the pseudo-terminal's path
    speed_t Speed;
  } cases[] = {
      {{}, ":38400", B38400},         {{"-b", "9600"}, "", B9600}, {{"-b19200"}, "", B19200},
      {{"--baud=57600"}, "", B57600}, {{}, "", B115200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Before.join(' ').toStdString() + " PORT" + c.After);
    Pty pty;
    ASSERT_FALSE(pty.Path.empty()) << "no pseudo-terminal";
    QProcess program;
    program.setProcessEnvironment(WithoutDisplay({}));
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(Program, QStringList{"-platform", "offscreen"} + c.Before +
                               QStringList{QString::fromStdString(pty.Path + c.After)});
    ASSERT_TRUE(program.waitForStarted(10000));
    const bool answered = pty.Answers("\x05", '\x06', 20000);
    const speed_t speed = pty.Speed();
    const bool running = program.state() == QProcess::Running;
    program.kill();
    program.waitForFinished(5000);
    ASSERT_TRUE(running) << program.readAll().toStdString();
    EXPECT_TRUE(answered) << program.readAll().toStdString();
    EXPECT_EQ(speed, c.Speed);
  }
}

// A port that cannot be opened: with --exit-on-fail the program ends with status 1 and the
// reason on stderr; without it, it stays open for the user to try again.
TEST(CommandLine, ExitOnFailEndsAFailedConnectWithStatus1) {
  QTemporaryDir dir;
  const QString absent = dir.filePath("no-such-port") + ":9600";
  const ProgramRun run = RunToEnd(Program, {"-platform", "offscreen", "--exit-on-fail", absent}, WithoutDisplay({}));
  ASSERT_TRUE(run.Finished);
  EXPECT_EQ(run.ExitCode, 1) << run.Err;
  EXPECT_NE(run.Err.find("quorvel: Serial I/O error"), std::string::npos) << run.Err;

  QProcess program;
  program.setProcessEnvironment(WithoutDisplay({}));
  program.start(Program, {"-platform", "offscreen", absent});
  ASSERT_TRUE(program.waitForStarted(10000));
  EXPECT_FALSE(program.waitForFinished(3000)) << "without the flag the window stays";
  program.kill();
  program.waitForFinished(5000);
}

// --log starts the log at once (--log-append after what the file holds) and --log-timestamps
// writes its timestamped copy beside it; the log keeps the bytes as they came.
TEST(CommandLine, LogFlagsLogFromTheStart) {
  QTemporaryDir dir;
  const QString log = dir.filePath("board.log");
  {
    QFile before(log);
    ASSERT_TRUE(before.open(QIODevice::WriteOnly));
    before.write("earlier\n");
  }
  Pty pty;
  ASSERT_FALSE(pty.Path.empty()) << "no pseudo-terminal";
  QProcess program;
  program.setProcessEnvironment(WithoutDisplay({}));
  program.start(Program, {"-platform", "offscreen", "--log", log, "--log-append", "--log-timestamps", "-b38400",
                          QString::fromStdString(pty.Path)});
  ASSERT_TRUE(program.waitForStarted(10000));
  ASSERT_TRUE(pty.Answers("\x05", '\x06', 20000));
  pty.Send("hello\r\nboard\r\n");
  // Answered in order: once this ENQ has its ACK, the lines before it have been handled.
  ASSERT_TRUE(pty.Answers("\x05", '\x06', 20000));
  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(10000));
  QFile exact(log), timed(dir.filePath("board.timestamped.log"));
  ASSERT_TRUE(exact.open(QIODevice::ReadOnly));
  EXPECT_EQ(exact.readAll(), QByteArray("earlier\nhello\r\nboard\r\n"));
  ASSERT_TRUE(timed.open(QIODevice::ReadOnly));
  const QString copy = QString::fromUtf8(timed.readAll());
  EXPECT_TRUE(QRegularExpression("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] hello\r\n"
                                 "\\[[^\\]]+\\] board\r\n$")
                  .match(copy)
                  .hasMatch())
      << copy.toStdString();
}

// The long and short option names of lines that start with them ("  -b, --baud <BAUD>  ...").
std::set<std::string> HelpOptions(const std::string& help) {
  std::set<std::string> names;
  const QRegularExpression line("^\\s+(-\\w)?(?:, )?(--[\\w-]+)", QRegularExpression::MultilineOption);
  for (auto it = line.globalMatch(QString::fromStdString(help)); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    for (int i = 1; i <= 2; ++i)
      if (!m.captured(i).isEmpty()) names.insert(m.captured(i).toStdString());
  }
  return names;
}

// The option names in the tags of the page's OPTIONS section (the line after each .TP).
std::set<std::string> ManPageOptions(const QString& page) {
  std::set<std::string> names;
  const qsizetype start = page.indexOf("\n.SH OPTIONS\n");
  const qsizetype end = page.indexOf("\n.SH ", start + 1);
  const QStringList lines = page.mid(start, end - start).split('\n');
  const QRegularExpression option("\\\\-(\\\\-[\\w\\\\-]+|\\w\\b)");
  for (qsizetype i = 1; i < lines.size(); ++i) {
    if (lines[i - 1] != ".TP") continue;
    for (auto it = option.globalMatch(lines[i]); it.hasNext();)
      names.insert(QString("-" + it.next().captured(1)).replace("\\-", "-").toStdString());
  }
  return names;
}

std::string Joined(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += n + " ";
  return text;
}

// Each option --help prints is in the manual page's OPTIONS, and each one there is in --help.
TEST(CommandLine, HelpAndManualPageNameTheSameOptions) {
  const ProgramRun help = RunToEnd(Program, {"--help"}, Headless());
  ASSERT_EQ(help.ExitCode, 0);
  QFile file(QUORVEL_BINARY_DIR "/quorvel.1");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << "the build makes the page";
  const std::set<std::string> inHelp = HelpOptions(help.Out);
  const std::set<std::string> inPage = ManPageOptions(QString::fromUtf8(file.readAll()));
  for (const char* known : {"-h", "--help", "-b", "--baud"})
    EXPECT_TRUE(inHelp.count(known)) << known << " not found in --help: " << Joined(inHelp);
  EXPECT_EQ(Joined(inHelp), Joined(inPage));
}

TEST(CommandLine, HelpSaysTheDefaultSpeedAndTheNetworkPorts) {
  const ProgramRun help = RunToEnd(Program, {"--help"}, Headless());
  for (const char* text : {"115200", "rfc2217://", "tcp://", "--list", "--baud"})
    EXPECT_NE(help.Out.find(text), std::string::npos) << text;
}

// The list of ports needs no display: the device paths, each an existing file, one a line.
TEST(CommandLine, ListPrintsTheDevicesPluggedInAndExits0) {
  for (const char* arg : {"--list", "-l"}) {
    SCOPED_TRACE(arg);
    const ProgramRun run = RunToEnd(Program, {arg}, Headless());
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    for (const QString& line : QString::fromStdString(run.Out).split('\n', Qt::SkipEmptyParts))
      EXPECT_TRUE(QFile::exists(line.section(' ', 0, 0))) << line.toStdString();
    if (run.Out.empty()) EXPECT_EQ(run.Err, "quorvel: no serial ports found\n");
    else EXPECT_EQ(run.Err, "");
  }
}

// A display that cannot be reached ends the program with one line of its own and status 1,
// not with Qt's abort and its advice to reinstall.
TEST(CommandLine, WithoutADisplayOneLineAndStatus1) {
  const std::string noDisplay =
      "quorvel: cannot open a display: Quorvel is a desktop program; run it in a graphical session, or use --render\n";
  const QString freeDisplay = ":4093";
  if (QFile::exists("/tmp/.X11-unix/X4093")) GTEST_SKIP() << "display " << freeDisplay.toStdString() << " is in use";
  const struct {
    const char* Name;
    std::map<QString, QString> Set;
    QStringList Args;
    std::string Err;
  } cases[] = {
      {"no variables", {}, {}, noDisplay},
      {"X server gone", {{"DISPLAY", freeDisplay}}, {}, noDisplay},
      {"xcb asked for", {{"QT_QPA_PLATFORM", "xcb"}}, {"ttyS0:9600"}, noDisplay},
      {"no such plugin",
       {{"QT_QPA_PLATFORM", "nosuchplugin"}},
       {},
       "quorvel: Qt has no platform plugin \"nosuchplugin\" (asked for by QT_QPA_PLATFORM or -platform)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
    for (const auto& [name, value] : c.Set) env.insert(name, value);
    const ProgramRun run = RunToEnd(Program, c.Args, env);
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, c.Err);
    EXPECT_EQ(run.Out, "");
  }
}

}  // namespace
}  // namespace quorvel::test
