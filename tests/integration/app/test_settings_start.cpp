// SPDX-License-Identifier: MIT
// The program with settings that cannot be used: a file full of garbage, a folder that cannot be
// written, a stored connect text of 10,000 characters, a file of a gigabyte, a link that goes
// round. It starts, says so in one line, and works. And the file as users keep it: a link into a
// dotfiles folder, shared by two Quorvels that connect at once.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <fstream>
#include <functional>
#include <sstream>

#include "packaging/program_run.h"
#include "support/no_display.h"

namespace quorvel::test {
namespace {

// Starts the real program on a pseudo-terminal with a temporary configuration folder and judges it
// from outside. RunProgram makes one complete run and reports whether the program answered,
// whether it was still up and what it wrote to stderr, which OwnLines then filters. One test
// prepares unusable settings before the run; the other starts with none and reads the stored file
// once the program has ended.
const QString Program = QStringLiteral(QUORVEL_BINARY_DIR "/quorvel");

// The defaults stand for a program that could not be started; RunProgram then returns them
// unchanged.
struct Started {
  bool Answered = false;
  bool Running = false;
  std::string Err;
};

// Runs the program on a pseudo-terminal with its settings under configHome; it works when it
// answers ENQ with ACK. Ended with SIGTERM, its orderly close.
Started RunProgram(const QString& configHome, const QStringList& extra = {}) {
  Pty pty;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_CONFIG_HOME", configHome);
  QProcess program;
  program.setProcessEnvironment(env);
  program.start(Program, QStringList{"-platform", "offscreen"} + extra +
                             QStringList{QString::fromStdString(pty.Path + ":38400")});
  Started s;
  if (!program.waitForStarted(10000)) return s;
  s.Answered = pty.Answers("\x05", '\x06', 20000);
  // Taken before SIGTERM, since afterwards a stopped program would be the expected state.
  s.Running = program.state() == QProcess::Running;
  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  // If SIGTERM is not enough within ten seconds, the program is killed and waited for, so stderr
  // is read after its end.
  if (!program.waitForFinished(10000)) program.kill(), program.waitForFinished(5000);
  s.Err = program.readAllStandardError().toStdString();
  return s;
}

// The program's own lines on stderr (Qt's platform notes aside).
std::vector<std::string> OwnLines(const std::string& err) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < err.size()) {
    const size_t end = err.find('\n', from);
    const std::string line = err.substr(from, end == std::string::npos ? std::string::npos : end - from);
    if (line.rfind("quorvel: ", 0) == 0) lines.push_back(line);
    // A last line without a newline counts too. For "quorvel: a\nqt: b\nquorvel: c", from goes 0,
    // 11, 17, 27 and the first and third lines are kept.
    from = end == std::string::npos ? err.size() : end + 1;
  }
  return lines;
}

// Creates missing parent folders first. A failed ASSERT_TRUE leaves only this function, so the
// caller carries on.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

struct BadSettings {
  const char* What;
  std::function<void(const QString& home)> Make;
  const char* Said;  // in the one line
};

TEST(SettingsAtStart, UnusableSettingsAreSaidOnceAndTheProgramWorks) {
  QByteArray garbage;
  for (int i = 0; i < 8192; ++i) garbage.append(static_cast<char>((i * 2654435761u) >> 24));
  const BadSettings cases[] = {
      {"a file full of garbage", [&](const QString& home) { WriteFile(home + "/Quorvel/Quorvel.conf", garbage); },
       "is damaged"},
      {"a folder that cannot be written",
       [](const QString& home) { WriteFile(home + "/Quorvel", "a file where the folder should be"); }, "cannot write"},
      {"a connect text of 10,000 characters",
       [](const QString& home) {
         WriteFile(home + "/Quorvel/Quorvel.conf", "[connection]\nrecent\\1\\text=/dev/" + QByteArray(10000, 'x') +
                                                       ":9600\nrecent\\2\\text=ttyS0:9600\nrecent\\size=2\n");
       },
       "over 1024 characters"},
      {"a file of a gigabyte",
       [](const QString& home) {
         WriteFile(home + "/Quorvel/Quorvel.conf", "[line]\nlocal-echo=true\n");
         QFile::resize(home + "/Quorvel/Quorvel.conf", qint64(1) << 30);  // a hole: no disk used
       },
       "is damaged"},
      {"a link that goes round",
       [](const QString& home) {
         QDir().mkpath(home + "/Quorvel");
         QFile::link("Quorvel.conf", home + "/Quorvel/Quorvel.conf");
       },
       "cannot read"},
  };
  for (const BadSettings& c : cases) {
    SCOPED_TRACE(c.What);
    QTemporaryDir home;
    c.Make(home.path());
    const Started s = RunProgram(home.path());
    EXPECT_TRUE(s.Running) << s.Err;
    EXPECT_TRUE(s.Answered) << s.Err;
    const std::vector<std::string> lines = OwnLines(s.Err);
    ASSERT_EQ(lines.size(), 1u) << s.Err;
    EXPECT_NE(lines[0].find(c.Said), std::string::npos) << lines[0];
  }
}

TEST(SettingsAtStart, AConnectIsRememberedAndTheFlagsHoldForOneRun) {
  QTemporaryDir home;
  const Started first = RunProgram(home.path(), {"--newline-mode", "--enter=crlf"});
  ASSERT_TRUE(first.Answered) << first.Err;
  EXPECT_TRUE(OwnLines(first.Err).empty()) << first.Err;
  QSettings stored(home.filePath("Quorvel/Quorvel.conf"), QSettings::IniFormat);
  EXPECT_EQ(stored.value("connection/recent/size").toInt(), 1);
  // The pseudo-terminal's path differs between runs, so only the speed is compared.
  EXPECT_TRUE(stored.value("connection/recent/1/text").toString().endsWith(":38400"));
  // A missing key would read as an empty string, so these two checks also require that the values
  // were written.
  EXPECT_EQ(stored.value("line/newline-mode").toString(), "false") << "a flag is for its run";
  EXPECT_EQ(stored.value("line/enter").toString(), "cr");
}

TEST(SettingsAtStart, ALinkIntoADotfilesFolderIsWrittenThroughAndKept) {
  QTemporaryDir home;
  QDir().mkpath(home.filePath("Quorvel"));
  WriteFile(home.filePath("dotfiles/quorvel.conf"), "[line]\nenter=crlf\n");
  ASSERT_TRUE(QFile::link("../dotfiles/quorvel.conf", home.filePath("Quorvel/Quorvel.conf")));
  const Started run = RunProgram(home.path());
  ASSERT_TRUE(run.Answered) << run.Err;
  EXPECT_TRUE(OwnLines(run.Err).empty()) << run.Err;
  EXPECT_TRUE(QFileInfo(home.filePath("Quorvel/Quorvel.conf")).isSymLink()) << "still a link";
  QSettings stored(home.filePath("dotfiles/quorvel.conf"), QSettings::IniFormat);
  EXPECT_EQ(stored.value("line/enter").toString(), "crlf");
  EXPECT_TRUE(stored.value("connection/recent/1/text").toString().endsWith(":38400"));
}

// Whether this process's network namespace has an established TCP connection to 127.0.0.1:port.
bool ConnectedTo(quint16 port) {
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  char remote[16];
  std::snprintf(remote, sizeof remote, "0100007F:%04X", port);
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, peer, state;
    fields >> slot >> local >> peer >> state;
    if (peer == remote && state == "01") return true;
  }
  return false;
}

// Two Quorvels started on one settings file, both before either connected: the first is still
// connecting (its server answers 3 s late) when the second connects and stores its text. Each
// connect is remembered.
TEST(SettingsAtStart, TwoQuorvelsThatConnectBothRememberTheirText) {
  if (QStandardPaths::findExecutable("python3").isEmpty()) GTEST_SKIP() << "python3 is not installed";
  QTemporaryDir home;
  QProcessEnvironment env = WithoutDisplay("offscreen");
  env.insert("XDG_CONFIG_HOME", home.path());
  QProcess server;
  server.start("python3", {QUORVEL_SOURCE_DIR "/tests/support/hostile_server.py", "slow_hello", "30", "3"});
  ASSERT_TRUE(server.waitForStarted(5000) && server.waitForReadyRead(5000));
  const quint16 port = static_cast<quint16>(server.readLine().trimmed().toUInt());
  const QString slowText = QStringLiteral("rfc2217://127.0.0.1:%1:9600").arg(port);
  QProcess slow;
  slow.setProcessEnvironment(env);
  slow.start(Program, {slowText});
  ASSERT_TRUE(slow.waitForStarted(10000));
  // Connecting, so past loading its settings.
  QElapsedTimer wall;
  wall.start();
  while (!ConnectedTo(port) && wall.elapsed() < 10000) ::usleep(20000);
  ASSERT_TRUE(ConnectedTo(port));

  Pty pty;
  const QString ptyText = QString::fromStdString(pty.Path + ":38400");
  QProcess quick;
  quick.setProcessEnvironment(env);
  quick.start(Program, {ptyText});
  ASSERT_TRUE(quick.waitForStarted(10000));
  ASSERT_TRUE(pty.Answers("\x05", '\x06', 20000)) << "the second is online, its text stored";

  const QString file = home.filePath("Quorvel/Quorvel.conf");
  const auto texts = [&file] {
    QSettings stored(file, QSettings::IniFormat);
    QStringList all;
    const int size = stored.beginReadArray("connection/recent");
    for (int i = 0; i < size; ++i) {
      stored.setArrayIndex(i);
      all << stored.value("text").toString();
    }
    return all;
  };
  wall.restart();
  while (!texts().contains(slowText) && wall.elapsed() < 20000) ::usleep(100000);
  for (QProcess* p : {&quick, &slow}) {
    ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
    if (!p->waitForFinished(10000)) p->kill(), p->waitForFinished(5000);
  }
  server.kill();
  server.waitForFinished(5000);
  EXPECT_EQ(texts(), (QStringList{slowText, ptyText}))
      << slow.readAllStandardError().toStdString() << quick.readAllStandardError().toStdString();
}

}  // namespace
}  // namespace quorvel::test
