// SPDX-License-Identifier: MIT
// quorvel --render as a user runs it on a server: no display, no fonts, any input; its exit
// status, its one line, and the picture it writes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <random>
#include <string>

#include "support/ttyrec.h"

namespace quorvel::test {
namespace {

const QString Program = QStringLiteral(QUORVEL_BINARY_DIR "/quorvel");

struct Outcome {
  int Code = -1;
  bool Finished = false;
  QString Err;
};

// A server's session: no display, no X authority, no runtime folder, fonts as env says.
QProcessEnvironment ServerEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM"})
    env.remove(QString::fromLatin1(name));
  return env;
}

// The program, or through a wrapper given first in args ("prlimit", its options, Program, ...).
Outcome Render(const QStringList& args, const QProcessEnvironment& env = ServerEnvironment(),
               const QByteArray& input = {}, const QString& program = Program) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, args);
  if (!p.waitForStarted(10000)) return {};
  p.write(input);
  p.closeWriteChannel();
  Outcome run;
  run.Finished = p.waitForFinished(30000);
  if (!run.Finished) p.kill(), p.waitForFinished(5000);
  run.Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.Err = QString::fromLocal8Bit(p.readAllStandardError());
  return run;
}

class RenderCommand : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QString Write(const QString& name, const std::string& bytes) const {
    QFile f(Path(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return Path(name);
  }
  static uint32_t Rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; }
  QTemporaryDir dir_;
};

// The first record clears the screen and writes; the second, 2.5 s later, draws a red line.
const std::string Session =
    TtyrecRecord(100, 0, "\x1b[2JAB\r\n") + TtyrecRecord(102, 500000, "\x10LINE 0 100 639 100\r\nC");

TEST_F(RenderCommand, ARecordingBecomesTheWindowsPicture) {
  const QString rec = Write("s.ttyrec", Session);
  const Outcome r = Render({"--render", rec, "-o", Path("s.png")});
  ASSERT_TRUE(r.Finished);
  EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_EQ(r.Err, "");
  const QImage png(Path("s.png"));
  ASSERT_EQ(png.size(), QSize(640, 288));
  EXPECT_EQ(Rgb(png, 320, 100), 0xFF0000u);  // the overlay's red pen
  EXPECT_EQ(Rgb(png, 320, 99), 0u);
  int lit = 0;  // "A" in cell 1,1 is drawn in the white of the text
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 8; ++x) lit += Rgb(png, x, y) == 0xFFFFFFu;
  EXPECT_GT(lit, 5);

  // Twice the size, every pixel a 2 x 2 square; the cursor mark a red cell after the "C".
  ASSERT_EQ(Render({"--render", rec, "-o", Path("s2.png"), "--scale", "2", "--cursor"}).Code, 0);
  const QImage big(Path("s2.png"));
  ASSERT_EQ(big.size(), QSize(1280, 576));
  int differ = 0;
  for (int y = 0; y < 288; ++y)
    for (int x = 0; x < 640; ++x) {
      const bool mark = x >= 8 && x < 16 && y >= 12 && y < 24;
      for (int d = 0; d < 4; ++d)
        differ += Rgb(big, 2 * x + d % 2, 2 * y + d / 2) != (mark ? 0xFF0000u : Rgb(png, x, y));
    }
  EXPECT_EQ(differ, 0);
}

TEST_F(RenderCommand, AtATimeOnlyWhatHadArrivedThen) {
  const QString rec = Write("s.ttyrec", Session);
  const QString first = Write("first.ttyrec", TtyrecRecord(100, 0, "\x1b[2JAB\r\n"));
  ASSERT_EQ(Render({"--render", rec, "-o", Path("at.png"), "--at", "2.4"}).Code, 0);
  ASSERT_EQ(Render({"--render", first, "-o", Path("first.png")}).Code, 0);
  EXPECT_EQ(QImage(Path("at.png")), QImage(Path("first.png")));
  ASSERT_EQ(Render({"--render", rec, "-o", Path("late.png"), "--at", "2.5"}).Code, 0);
  EXPECT_EQ(Rgb(QImage(Path("late.png")), 320, 100), 0xFF0000u);
  // A time past any recording's end is its end.
  ASSERT_EQ(Render({"--render", rec, "-o", Path("end.png"), "--at", "1e300"}).Code, 0);
  EXPECT_EQ(QImage(Path("end.png")), QImage(Path("late.png")));
}

TEST_F(RenderCommand, RawBytesFromStandardInputAndAFileAlike) {
  const std::string bytes = "\x1b[2JAB\r\n\x10LINE 0 100 639 100\r\nC";
  const Outcome piped = Render({"--render", "-", "--raw", "-o", Path("stdin.png")}, ServerEnvironment(),
                               QByteArray::fromStdString(bytes));
  ASSERT_EQ(piped.Code, 0) << piped.Err.toStdString();
  ASSERT_EQ(Render({"--render", Write("raw.bin", bytes), "--raw", "-o", Path("raw.png")}).Code, 0);
  ASSERT_EQ(Render({"--render", Write("s.ttyrec", Session), "-o", Path("s.png")}).Code, 0);
  EXPECT_EQ(QImage(Path("stdin.png")), QImage(Path("s.png")));
  EXPECT_EQ(QImage(Path("raw.png")), QImage(Path("s.png")));
  // An empty stream of raw bytes is a blank screen.
  EXPECT_EQ(Render({"--render", "-", "--raw", "-o", Path("blank.png")}).Code, 0);
}

// A server with no fonts at all: fontconfig finds none, and the picture is the same.
TEST_F(RenderCommand, NeedsNoFonts) {
  const QString rec = Write("s.ttyrec", Session);
  ASSERT_EQ(Render({"--render", rec, "-o", Path("fonts.png")}).Code, 0);
  Write("fonts.conf",
        "<?xml version=\"1.0\"?><fontconfig><cachedir>" + Path("cache").toStdString() + "</cachedir></fontconfig>");
  QDir().mkpath(Path("empty"));
  QProcessEnvironment env = ServerEnvironment();
  env.insert("FONTCONFIG_FILE", Path("fonts.conf"));
  env.insert("FONTCONFIG_PATH", Path("empty"));
  env.insert("QT_QPA_FONTDIR", Path("empty"));
  env.insert("HOME", Path("empty"));
  const Outcome r = Render({"--render", rec, "-o", Path("nofonts.png")}, env);
  EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(QImage(Path("nofonts.png")), QImage(Path("fonts.png")));
}

TEST_F(RenderCommand, BadInputEndsWithItsStatusAndOneLine) {
  std::mt19937 random(7);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const std::string fifo = Path("fifo").toStdString();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  QDir().mkpath(Path("folder"));
  struct Case {
    QString Input;
    QString Says;
    bool Rendered;  // the records before the fault are in the picture
  };
  const Case cases[] = {
      {Write("noise.bin", noise), "not a ttyrec record at offset 0", false},
      {Write("huge.ttyrec", TtyrecRecord(1, 0, "A") + Le32(2) + Le32(0) + Le32(0x80000000u) + "xyz"),
       "not a ttyrec record at offset 13 (length 2147483648", true},
      {Write("cut.ttyrec", TtyrecRecord(1, 0, "A") + Le32(2) + Le32(0) + Le32(100) + "only this"),
       "truncated record at offset 13 (9 of 100 bytes)", true},
      {Write("empty.ttyrec", ""), "no records", false},
      {Path("folder"), "is a directory", false},
      {Path("fifo"), "not a regular file", false},
      {Path("missing.ttyrec"), "No such file or directory", false},
  };
  const bool limited = !QStandardPaths::findExecutable("prlimit").isEmpty();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Input.toStdString());
    QFile::remove(Path("bad.png"));
    // Within 1 GiB of address space: no record is taken at its word.
    const QStringList args = {"--render", c.Input, "-o", Path("bad.png")};
    const Outcome r = limited
                          ? Render(QStringList{"--as=1073741824", Program} + args, ServerEnvironment(), {}, "prlimit")
                          : Render(args);
    ASSERT_TRUE(r.Finished) << "hangs";
    EXPECT_EQ(r.Code, 1);
    EXPECT_TRUE(r.Err.startsWith("quorvel: ")) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(c.Says)) << r.Err.toStdString();
    EXPECT_EQ(r.Err.count('\n'), 1) << r.Err.toStdString();
    if (c.Rendered) {
      const QImage png(Path("bad.png"));
      ASSERT_FALSE(png.isNull());
      int lit = 0;
      for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 8; ++x) lit += Rgb(png, x, y) == 0xFFFFFFu;
      EXPECT_GT(lit, 5) << "the A of the first record";
    }
  }
}

TEST_F(RenderCommand, UsageMistakesEndWithStatusTwo) {
  const QString rec = Write("s.ttyrec", Session);
  const QStringList cases[] = {
      {"--render", rec},
      {"--render", rec, "-o", Path("x.png"), "--scale", "0"},
      {"--render", rec, "-o", Path("x.png"), "--scale", "1.5"},
      {"--render", rec, "-o", Path("x.png"), "--at", "-1"},
      {"--render", rec, "-o", Path("x.png"), "--raw", "--at", "1"},
      {"--render", rec, "-o", Path("x.png"), "--font-size", "10"},
      {"--render", rec, "-o", Path("x.png"), "ttyS0:9600"},
      {"-o", Path("x.png")},
      {"--speed", "2"},
      {"--replay", rec, "--speed", "fast"},
      {"--replay", rec, "ttyS0:9600"},
  };
  for (const QStringList& args : cases) {
    const Outcome r = Render(args);
    EXPECT_EQ(r.Code, 2) << args.join(' ').toStdString() << ": " << r.Err.toStdString();
    EXPECT_TRUE(r.Err.startsWith("quorvel: ")) << r.Err.toStdString();
  }
  EXPECT_FALSE(QFile::exists(Path("x.png")));
}

// A replay of a file that holds no recording ends before any window, as --render does.
TEST_F(RenderCommand, AReplayThatCannotPlayEndsBeforeAnyWindow) {
  const Outcome r = Render({"--replay", Write("noise.ttyrec", std::string(64, '\xff'))});
  EXPECT_EQ(r.Code, 1);
  EXPECT_TRUE(r.Err.contains("not a ttyrec record at offset 0")) << r.Err.toStdString();
  EXPECT_EQ(r.Err.count('\n'), 1);
}

// The window's own session options, as a user starts them: a replay plays and the program ends
// as usual; a recording file that cannot be created ends it before any window.
TEST_F(RenderCommand, ReplayAndRecordFromTheCommandLine) {
  QProcessEnvironment env = ServerEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(Program, {"--replay", Write("s.ttyrec", Session), "--speed", "0"});
  ASSERT_TRUE(p.waitForStarted(10000));
  EXPECT_FALSE(p.waitForFinished(1500)) << "the window stays up after the replay";
  p.terminate();
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.exitCode(), 128 + 15);
  EXPECT_FALSE(QString::fromLocal8Bit(p.readAllStandardError()).contains("quorvel:"));

  const Outcome r = Render({"--record", Path("no-such-folder/s.ttyrec")}, env);
  EXPECT_EQ(r.Code, 1);
  EXPECT_TRUE(r.Err.contains("no-such-folder/s.ttyrec: No such file or directory")) << r.Err.toStdString();
}

}  // namespace
}  // namespace quorvel::test
