// SPDX-License-Identifier: MIT
// The Debian ttyrec package's own tools read what the recording tap writes: ttytime its
// duration, ttyplay its bytes.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <string>

#include "os/posix_record_file.h"
#include "serial/receive_pump.h"
#include "serial/serial_port.h"
#include "support/bwbasic_peer.h"
#include "support/fakes.h"
#include "transfer/recording.h"

namespace quorvel {
namespace {

struct ToolRun {
  int Code = -1;
  std::string Out;
};

ToolRun Tool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  ToolRun run;
  if (!p.waitForFinished(30000)) return run;
  run.Code = p.exitCode();
  run.Out = p.readAllStandardOutput().toStdString();
  return run;
}

class TtyrecTools : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::OnPath("ttytime") || !test::OnPath("ttyplay"))
      GTEST_SKIP() << "the ttyrec package is not installed (apt-get install ttyrec)";
    ASSERT_TRUE(dir_.isValid());
    OpenPort(t.St, "ttyS0", "baud=9600 parity=n data=8 stop=1");
    ASSERT_TRUE(t.St.Online);
  }

  // A session through the pump: each chunk arrives after its gap in milliseconds; the
  // recording's wall-clock base is wallMicros.
  std::string Record(int64_t wallMicros, const std::vector<std::pair<uint32_t, std::string>>& chunks) {
    const std::string path = dir_.filePath("session.ttyrec").toStdString();
    PosixRecordFileFactory files;
    std::string why;
    std::unique_ptr<RecordFile> file = files.Create(path, why);
    EXPECT_TRUE(file) << why;
    Recorder recorder(std::move(file), wallMicros, t.Clock.Now);
    t.St.RxTap = &recorder;
    for (const auto& [gap, bytes] : chunks) {
      t.Clock.Now += gap;
      t.Serial.Incoming.push_back(bytes);
      PumpTick(t.St);
    }
    t.St.RxTap = nullptr;
    EXPECT_TRUE(recorder.Close());
    return path;
  }

  test::TestTerminal t;
  QTemporaryDir dir_;
};

// ttytime prints whole seconds: the difference of the first and last records' second fields.
TEST_F(TtyrecTools, TtytimeReportsTheDuration) {
  struct Case {
    int64_t Base;      // wall clock at the start, microseconds
    uint32_t LastGap;  // milliseconds from the first chunk to the last
    int Seconds;       // what ttytime reports
  };
  const Case cases[] = {
      {1700000000000000, 3000, 3},  // a whole-second duration is reported exactly
      {1700000000000000, 2995, 2},  // 5 ms short of it
      {1700000000995000, 10, 1},    // across a second boundary
      {1700000000000000, 61250, 61},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.LastGap);
    const std::string path =
        Record(c.Base, {{0, "first"}, {c.LastGap / 2, "middle"}, {c.LastGap - c.LastGap / 2, "last"}});
    // The records' own times, read back: the duration to the microsecond.
    std::string why;
    std::unique_ptr<ByteSource> source = OpenRegularFile(path, why);
    ASSERT_TRUE(source) << why;
    const RecordingSpan span = ScanRecording(*source);
    EXPECT_EQ(span.Records, 3u);
    EXPECT_EQ(span.LengthMicros(), int64_t{c.LastGap} * 1000);
    const ToolRun r = Tool("ttytime", {QString::fromStdString(path)});
    ASSERT_EQ(r.Code, 0);
    EXPECT_EQ(std::stoi(r.Out), c.Seconds) << r.Out;
    EXPECT_EQ(std::stoll(r.Out), span.LastMicros / 1000000 - span.FirstMicros / 1000000);
  }
}

TEST_F(TtyrecTools, TtyplayPlaysTheBytesInOrder) {
  const std::string bytes1 = "\x1b[2JHello\r\n", bytes2 = "\x10LINE 0 0 10 10\r\n", bytes3(3000, 'x');
  const std::string path = Record(1700000000000000, {{0, bytes1}, {40, bytes2}, {5, bytes3}});
  const ToolRun r = Tool("ttyplay", {"-n", QString::fromStdString(path)});
  ASSERT_EQ(r.Code, 0);
  EXPECT_EQ(r.Out, bytes1 + bytes2 + bytes3);
}

}  // namespace
}  // namespace quorvel
