// SPDX-License-Identifier: MIT
// The program with settings that cannot be used: a file full of garbage, a folder that cannot be
// written, a stored connect text of 10,000 characters, a file of a gigabyte, a link that goes
// round. It starts, says so in one line, and works. And a link into a dotfiles folder, as users
// keep it.
#include <gtest/gtest.h>

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <functional>

#include "packaging/program_run.h"

namespace quorvel::test {
namespace {

const QString Program = QStringLiteral(QUORVEL_BINARY_DIR "/quorvel");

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
  s.Running = program.state() == QProcess::Running;
  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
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
    from = end == std::string::npos ? err.size() : end + 1;
  }
  return lines;
}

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
  EXPECT_TRUE(stored.value("connection/recent/1/text").toString().endsWith(":38400"));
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

}  // namespace
}  // namespace quorvel::test
