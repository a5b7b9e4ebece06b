// SPDX-License-Identifier: MIT
// What quorvel --render leaves at its output when it cannot make the picture, and an output that
// names the input: the file there stays as it was, with the status and the one line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <string>

#include "support/ttyrec.h"

namespace quorvel::test {
namespace {

const QString Program = QStringLiteral(QUORVEL_BINARY_DIR "/quorvel");

std::string Rec(uint32_t sec, const std::string& bytes) { return TtyrecRecord(sec, 0, bytes); }

struct Outcome {
  int Code = -1;
  QString Err;
};

class RenderOutput : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QString Write(const QString& name, const std::string& bytes) const {
    QFile f(Path(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return Path(name);
  }
  static QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static Outcome Render(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    p.setProcessEnvironment(env);
    p.start(Program, args);
    Outcome r;
    if (!p.waitForFinished(30000)) {
      p.kill();
      p.waitForFinished(5000);
      r.Err = "hangs";
      return r;
    }
    r.Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
  }
  QTemporaryDir dir_;
};

// The picture of a good recording stands at the output; every input that gives no picture leaves
// it there, byte for byte.
TEST_F(RenderOutput, AnInputThatGivesNoPictureLeavesTheOldOneAlone) {
  const QString good = Write("good.ttyrec", Rec(1, "\x1b[2JHELLO"));
  const QString png = Path("screen.png");
  ASSERT_EQ(Render({"--render", good, "-o", png}).Code, 0);
  const QByteArray before = Read(png);
  ASSERT_FALSE(QImage(png).isNull());
  ASSERT_TRUE(QDir().mkpath(Path("folder")));
  ASSERT_EQ(mkfifo(Path("fifo").toLocal8Bit().constData(), 0600), 0);
  struct Case {
    QString Input;
    QString Says;
  };
  const Case cases[] = {
      {Path("missing.ttyrec"), "No such file or directory"},
      {Path("folder"), "is a directory"},
      {Path("fifo"), "not a regular file"},
      {Write("empty.ttyrec", ""), "no records"},
      {Write("noise.ttyrec", std::string(64, '\xff')), "not a ttyrec record at offset 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Input.toStdString());
    const Outcome r = Render({"--render", c.Input, "-o", png});
    EXPECT_EQ(r.Code, 1);
    EXPECT_TRUE(r.Err.startsWith("quorvel: ") && r.Err.contains(c.Says)) << r.Err.toStdString();
    EXPECT_EQ(r.Err.count('\n'), 1) << r.Err.toStdString();
    EXPECT_TRUE(Read(png) == before) << "the picture there was replaced";
  }
  // Nor does it leave a half-written file beside it.
  EXPECT_EQ(QDir(dir_.path()).entryList({"screen.png*"}, QDir::Files), QStringList{"screen.png"});
}

// The output is the input, by the same name, another spelling, a link or a second name: refused
// before anything is read or written.
TEST_F(RenderOutput, AnOutputThatIsTheInputIsRefused) {
  const std::string recording = Rec(1, "\x1b[2JKEEP ME");
  const QString input = Write("same.ttyrec", recording);
  ASSERT_EQ(::symlink(input.toLocal8Bit().constData(), Path("link.ttyrec").toLocal8Bit().constData()), 0);
  ASSERT_EQ(::link(input.toLocal8Bit().constData(), Path("hard.ttyrec").toLocal8Bit().constData()), 0);
  ASSERT_TRUE(QDir().mkpath(Path("sub")));
  for (const QString& output : {input, Path("sub/../same.ttyrec"), Path("link.ttyrec"), Path("hard.ttyrec")}) {
    SCOPED_TRACE(output.toStdString());
    const Outcome r = Render({"--render", input, "-o", output});
    EXPECT_NE(r.Code, 0);
    EXPECT_TRUE(r.Err.startsWith("quorvel: ") && r.Err.contains("is the input")) << r.Err.toStdString();
    EXPECT_EQ(r.Err.count('\n'), 1) << r.Err.toStdString();
    EXPECT_EQ(Read(input).toStdString(), recording);
  }
  // Standard input that is the output file.
  QProcess p;
  p.setStandardInputFile(input);
  p.start(Program, {"--render", "-", "-o", input});
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_TRUE(QString::fromLocal8Bit(p.readAllStandardError()).contains("is the input"));
  EXPECT_EQ(Read(input).toStdString(), recording);
}

// An output that is no regular file is not replaced by one, and is not waited on.
TEST_F(RenderOutput, AnOutputThatIsNoRegularFileIsRefused) {
  const QString input = Write("s.ttyrec", Rec(1, "X"));
  ASSERT_EQ(mkfifo(Path("pipe.png").toLocal8Bit().constData(), 0600), 0);
  ASSERT_TRUE(QDir().mkpath(Path("out.png")));
  for (const QString& output : {Path("pipe.png"), Path("out.png")}) {
    const Outcome r = Render({"--render", input, "-o", output});
    EXPECT_EQ(r.Code, 1) << r.Err.toStdString();
    EXPECT_EQ(r.Err.count('\n'), 1) << r.Err.toStdString();
  }
  struct stat info {};
  ASSERT_EQ(::lstat(Path("pipe.png").toLocal8Bit().constData(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  const Outcome r = Render({"--render", input, "-o", Path("no-such-folder/x.png")});
  EXPECT_EQ(r.Code, 1);
  EXPECT_TRUE(r.Err.startsWith("quorvel: ") && r.Err.contains("no-such-folder/x.png")) << r.Err.toStdString();
  EXPECT_EQ(r.Err.count('\n'), 1) << r.Err.toStdString();
}

}  // namespace
}  // namespace quorvel::test
