// SPDX-License-Identifier: MIT
// A replay over what a recording may hold: gaps of weeks, any speed, a file that grows while it
// plays. The wait stays a timer's, the clock's sums stay defined, the length follows the file.
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include "os/posix_record_file.h"
#include "support/ui_fixture.h"
#include "transfer/recording.h"
#include "ui/replay.h"

namespace quorvel::test {
namespace {

constexpr int64_t Base = 1700000000000000;  // microseconds since the epoch
constexpr int64_t DayMs = 24 * 3600 * 1000;

class ReplayBounds : public UiTest {
 protected:
  std::string Records(const std::vector<std::pair<int64_t, std::string>>& records) {
    std::string bytes;
    for (const auto& [ms, text] : records) bytes += EncodeRecord(Base + ms * 1000, text);
    return bytes;
  }
  std::string File(const std::string& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly) {
    const QString path = dir_.filePath("r.ttyrec");
    QFile f(path);
    EXPECT_TRUE(f.open(mode));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path.toStdString();
  }
  // A player on the window's terminal, for the waits it asks its timer for.
  std::unique_ptr<ReplayPlayer> Player(const std::string& path, double speed) {
    std::string why;
    std::unique_ptr<ByteSource> scan = OpenRegularFile(path, why);
    const RecordingSpan span = ScanRecording(*scan);
    return std::make_unique<ReplayPlayer>(St(), OpenRegularFile(path, why), span, speed);
  }
  std::string Row1() { return Row(1).substr(0, Row(1).find_last_not_of(' ') + 1); }
  QTemporaryDir dir_;
};

// A gap past 2^31 ms (24.8 days) is still a wait, bounded, that looks again when it runs out.
TEST_F(ReplayBounds, AGapOfWeeksIsAWaitNeverASpin) {
  for (const int64_t gap : {25 * DayMs, 49 * DayMs}) {
    SCOPED_TRACE(gap);
    Feed("\x1b[2J");
    const auto player = Player(File(Records({{0, "A"}, {gap, "B"}})), 1);
    EXPECT_EQ(player->Step(), ReplayPlayer::MaxWaitMs);
    EXPECT_EQ(Row1(), "A");
    Clock.Now += static_cast<uint32_t>(gap - 1);
    EXPECT_EQ(player->Step(), 1);
    EXPECT_EQ(Row1(), "A");
    Clock.Now += 1;
    player->Step();
    EXPECT_EQ(Row1(), "AB");
    EXPECT_EQ(player->Step(), -1);
    EXPECT_EQ(player->PositionMicros(), gap * 1000);
  }
}

// Past any sensible pace every record is due at once; nothing overflows on the way.
TEST_F(ReplayBounds, AnySpeedPlaysEverythingOnceItsTimeHasCome) {
  for (const double speed : {1e13, 1e14, 1e300}) {
    SCOPED_TRACE(speed);
    Feed("\x1b[2J");
    const auto player = Player(File(Records({{0, "A"}, {1000, "B"}, {DayMs, "C"}})), speed);
    Clock.Now += 1000;
    for (int i = 0; i < 3 && !player->Ended(); ++i) EXPECT_GE(player->Step(), -1);
    EXPECT_EQ(Row1(), "ABC");
    EXPECT_TRUE(player->Ended());
  }
}

// A recording still being written (another Quorvel recording into it): the replay goes on into
// what was added, and its length on the status line says how long what it read is.
TEST_F(ReplayBounds, AFileThatGrowsShowsTheLengthOfWhatWasRead) {
  const std::string path = File(Records({{0, "A"}, {1000, "B"}}));
  ASSERT_EQ(Form1->StartReplay(path, 1), "");
  Form1->ReplayTick();
  File(Records({{65000, "C"}}), QIODevice::Append);
  Clock.Now += 1000;
  Form1->ReplayTick();
  Win().Tick(Timer::Status);
  EXPECT_EQ(QString::fromStdString(Win().NoteText(Note::Replay)), "00:01/01:05");
  Clock.Now += 64000;
  Form1->ReplayTick();
  Form1->ReplayTick();
  EXPECT_EQ(Row1(), "ABC");
  ASSERT_TRUE(Form1->Replay()->Ended());
  Win().Tick(Timer::Status);
  EXPECT_EQ(QString::fromStdString(Win().NoteText(Note::Replay)), "01:05/01:05");
}

}  // namespace
}  // namespace quorvel::test
