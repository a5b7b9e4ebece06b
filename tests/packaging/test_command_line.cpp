// The program's command line, run as a user runs it: usage, version, refusals, connect at start.
#include <gtest/gtest.h>

#include "packaging/program_run.h"

namespace quorvel::test {
namespace {

const QString Program = QStringLiteral(QUORVEL_PROGRAM);
const std::string UsageStart = "Usage: quorvel [options] [PORT:BAUD]\n";

// No display at all: a program that started its window here would fail, not exit 2 or 0.
QProcessEnvironment Headless() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  return env;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }
std::string AfterFirstLine(const std::string& text) {
  const size_t end = text.find('\n');
  return end == std::string::npos ? std::string() : text.substr(end + 1);
}

struct Refusal {
  QStringList Args;
  std::string Error;  // the one line before the usage
};

TEST(CommandLine, MistakesPrintOneLineAndTheUsageAndExit2BeforeAnyWindow) {
  const Refusal cases[] = {
      {{"--bogus"}, "quorvel: Unknown option 'bogus'"},
      {{"-x"}, "quorvel: Unknown option 'x'"},
      {{"ttyS0"}, "quorvel: 'ttyS0' is not PORT:BAUD"},
      {{":9600"}, "quorvel: ':9600' names no port before the colon"},
      {{"ttyS0:"}, "quorvel: 'ttyS0:' gives no speed after the colon"},
      {{"ttyS0:fast"}, "quorvel: 'fast' is not a speed the port can be set to"},
      {{"ttyS0:0"}, "quorvel: '0' is not a speed the port can be set to"},
      {{"ttyS0:9600:1"}, "quorvel: '9600:1' is not a speed the port can be set to"},
      {{"ttyS0:9600", "ttyS1:9600"}, "quorvel: more than one PORT:BAUD given"},
      {{"rfc2217://lab-pi:2000"}, "quorvel: 'rfc2217://lab-pi:2000' is not PORT:BAUD"},
      {{"tcp://[::1]:2000:fast"}, "quorvel: 'fast' is not a speed the port can be set to"},
      {{"-platform"}, "quorvel: Missing value after '-platform'"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    const ProgramRun run = RunToEnd(Program, c.Args, Headless());
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, 2) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(FirstLine(run.Err), c.Error);
    EXPECT_EQ(AfterFirstLine(run.Err).substr(0, UsageStart.size()), UsageStart);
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

// PORT:BAUD on the command line opens the port at that speed with no prompt: the program
// answers ENQ with ACK as soon as it is online. Qt's own -platform option passes through.
TEST(CommandLine, PortAndSpeedConnectAtStart) {
  Pty pty;
  ASSERT_FALSE(pty.Path.empty()) << "no pseudo-terminal";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("QT_QPA_PLATFORM");
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  QProcess program;
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(Program, {"-platform", "offscreen", QString::fromStdString(pty.Path + ":38400")});
  ASSERT_TRUE(program.waitForStarted(10000));
  const bool answered = pty.Answers("\x05", '\x06', 20000);
  const speed_t speed = pty.Speed();
  const bool running = program.state() == QProcess::Running;
  program.kill();
  program.waitForFinished(5000);
  ASSERT_TRUE(running) << program.readAll().toStdString();
  EXPECT_TRUE(answered) << program.readAll().toStdString();
  EXPECT_EQ(speed, static_cast<speed_t>(B38400));
}

}  // namespace
}  // namespace quorvel::test
