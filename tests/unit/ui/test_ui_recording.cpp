// SPDX-License-Identifier: MIT
// The window's recording (Alt+R, the status line's REC) and replay (pacing, Space, the replay's
// time, the port left closed), on the fake clock.
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include "support/ui_fixture.h"
#include "transfer/recording.h"
#include "ui/replay.h"

namespace quorvel::test {
namespace {

// Files in memory; FailAt makes the n-th write of every file fail (0: none does).
class MemoryRecordFiles final : public RecordFileFactory {
 public:
  std::map<std::string, std::string> Disk;
  int FailAt = 0;
  std::unique_ptr<RecordFile> Create(const std::string& path, std::string& why) override {
    if (path.rfind("/refused/", 0) == 0) {
      why = "Permission denied";
      return nullptr;
    }
    Disk[path].clear();
    return std::make_unique<File>(Disk[path], FailAt);
  }

 private:
  class File final : public RecordFile {
   public:
    File(std::string& disk, int failAt) : disk_(disk), failAt_(failAt) {}
    bool Append(const std::string& bytes) override {
      if (++appends_ == failAt_) return false;
      disk_ += bytes;
      return true;
    }
    bool Close() override { return true; }
    std::string Error() const override { return "No space left on device"; }

   private:
    std::string& disk_;
    int failAt_;
    int appends_ = 0;
  };
};

class Session : public UiTest {
 protected:
  void SetUp() override {
    Form1 = std::make_unique<TForm1>(Form2,
                                     PlatformBundle{&Clock, &Sound, &Serial, &Files, &Dialogs, &Clipboard, &Records});
    Form1->show();
    ASSERT_TRUE(WaitExposed(Form1.get()));
  }
  void AltR() { Type(Qt::Key_R, Qt::AltModifier); }
  // A recording file on disk with these (milliseconds from the start, bytes) records.
  std::string RecordingFile(const std::vector<std::pair<int64_t, std::string>>& records) {
    std::string bytes;
    for (const auto& [ms, text] : records) bytes += EncodeRecord(1700000000000000 + ms * 1000, text);
    const QString path = dir_.filePath("r.ttyrec");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path.toStdString();
  }
  // The replay's timer, as the test drives the handlers; its pace is the fake clock's.
  void Play() {
    for (int i = 0; i < 3; ++i) Form1->ReplayTick();
  }
  std::string Row1() { return Row(1).substr(0, Row(1).find_last_not_of(' ') + 1); }

  MemoryRecordFiles Records;
  QTemporaryDir dir_;
};

TEST_F(Session, AltRRecordsWhatThePortBringsAndTheStatusLineSaysSo) {
  Dialogs.Files.push_back(std::string("/rec/a.ttyrec"));
  AltR();
  ASSERT_TRUE(Form1->Recording());
  EXPECT_EQ(Dialogs.FileKinds, std::vector<FileDialogKind>{FileDialogKind::SaveRecording});
  Win().Tick(Timer::Status);
  EXPECT_TRUE(Win().NoteShown(Note::Record));
  EXPECT_EQ(QString::fromStdString(Win().NoteText(Note::Record)), "REC");
  // At the right end of the status line, past the widest pointer position the window reports.
  const QRect rec = Win().NotePlace(Note::Record);
  EXPECT_EQ(rec.right() + 1, Win().ScreenPlace().width());
  EXPECT_GE(rec.left(), Win().StatusPlace(Field::Pointer).x() + Win().StatusTextWidth(Field::Pointer, "(639,303)"));
  EXPECT_EQ(Form1->width(), 640) << "the window keeps its size";

  GoOnline();
  Serial.Incoming = {"hello", ""};
  Win().Tick(Timer::Pump);
  Clock.Now += 1234;
  Serial.Incoming = {"\r\nworld", ""};
  Win().Tick(Timer::Pump);
  AltR();  // stops: no dialog
  EXPECT_FALSE(Form1->Recording());
  EXPECT_EQ(Dialogs.FileKinds.size(), 1u);
  Win().Tick(Timer::Status);
  EXPECT_FALSE(Win().NoteShown(Note::Record));
  const std::string& file = Records.Disk["/rec/a.ttyrec"];
  ASSERT_EQ(file.size(), 2 * TtyrecHeaderSize + 12);
  EXPECT_EQ(file.substr(TtyrecHeaderSize, 5), "hello");
  EXPECT_EQ(file.substr(2 * TtyrecHeaderSize + 5), "\r\nworld");
  EXPECT_EQ(Row1(), "hello");
}

TEST_F(Session, AFailedWriteStopsTheRecordingWithANoteAndNothingElse) {
  Records.FailAt = 1;
  ASSERT_EQ(Form1->StartRecording("/rec/full.ttyrec"), "");
  GoOnline();
  Serial.Incoming = {"abc", ""};
  Win().Tick(Timer::Pump);
  Clock.Now += 200;
  Win().Tick(Timer::Status);  // the refresh writes the batch, which fails
  EXPECT_FALSE(Form1->Recording());
  EXPECT_TRUE(Win().NoteShown(Note::Record));
  EXPECT_EQ(QString::fromStdString(Win().NoteText(Note::Record)), "REC!");
  EXPECT_EQ(QString::fromStdString(Win().NoteTip(Note::Record)), "Recording stopped: No space left on device");
  EXPECT_TRUE(St().Online);
  Serial.Incoming = {"def", ""};
  Win().Tick(Timer::Pump);
  EXPECT_EQ(Row1(), "abcdef");
  EXPECT_TRUE(Dialogs.Messages.empty());
  // A file that cannot be created: the note says so; the next start clears it.
  Dialogs.Files.push_back(std::string("/refused/x.ttyrec"));
  AltR();
  EXPECT_FALSE(Form1->Recording());
  Win().Tick(Timer::Status);
  EXPECT_EQ(Win().NoteTip(Note::Record), "Cannot record to /refused/x.ttyrec: Permission denied");
  Records.FailAt = 0;
  Dialogs.Files.push_back(std::string("/rec/b.ttyrec"));
  AltR();
  EXPECT_TRUE(Form1->Recording());
  Win().Tick(Timer::Status);
  EXPECT_EQ(Win().NoteTip(Note::Record), "");
  // Cancelling the dialog changes nothing.
  AltR();
  Dialogs.Files.push_back(std::nullopt);
  AltR();
  EXPECT_FALSE(Form1->Recording());
}

TEST_F(Session, AReplayKeepsTheRecordedPaceAndSpacePausesIt) {
  const std::string path = RecordingFile({{0, "A"}, {1000, "B"}, {3000, "C"}});
  ASSERT_EQ(Form1->StartReplay(path, 1), "");
  Play();
  EXPECT_EQ(Row1(), "A");
  Clock.Now += 999;
  Play();
  EXPECT_EQ(Row1(), "A");
  Clock.Now += 1;
  Play();
  EXPECT_EQ(Row1(), "AB");
  Win().Tick(Timer::Status);
  EXPECT_TRUE(Win().NoteShown(Note::Replay));
  EXPECT_EQ(QString::fromStdString(Win().NoteText(Note::Replay)), "00:01/00:03");
  EXPECT_EQ(Win().NotePlace(Note::Replay).x(), 304);  // where the online indicator would be
  Type(Qt::Key_Space, Qt::NoModifier, " ");
  EXPECT_TRUE(Form1->Replay()->Paused());
  Clock.Now += 5000;
  Play();
  EXPECT_EQ(Row1(), "AB");
  Type(Qt::Key_X, Qt::NoModifier, "x");  // typed keys leave the replayed screen alone
  Type(Qt::Key_Space, Qt::NoModifier, " ");
  Clock.Now += 1999;
  Play();
  EXPECT_EQ(Row1(), "AB");
  Clock.Now += 1;
  Play();
  EXPECT_EQ(Row1(), "ABC");
  EXPECT_TRUE(Form1->Replay()->Ended());
  Win().Tick(Timer::Status);
  EXPECT_EQ(QString::fromStdString(Win().NoteText(Note::Replay)), "00:03/00:03");
  EXPECT_FALSE(St().Online);
  EXPECT_EQ(Serial.Count("CreateFile"), 0) << "the port stays closed";
  Type(Qt::Key_X, Qt::NoModifier, "x");  // once it has ended, the window is the window again
  EXPECT_EQ(Row1(), "ABCx");
}

TEST_F(Session, SpeedScalesThePaceAndZeroPlaysAtOnce) {
  const std::string path = RecordingFile({{0, "A"}, {1000, "B"}, {60000, "C"}});
  ASSERT_EQ(Form1->StartReplay(path, 2), "");
  Play();
  Clock.Now += 500;
  Play();
  EXPECT_EQ(Row1(), "AB");
  ASSERT_EQ(Form1->StartReplay(path, 0), "");
  Play();
  EXPECT_EQ(Row1(), "ABABC");
  EXPECT_TRUE(Form1->Replay()->Ended());
}

TEST_F(Session, ATruncatedRecordingPlaysUpToTheFaultAndSaysWhere) {
  const std::string path = RecordingFile({{0, "A"}, {10, "B"}});
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.resize(f.size() - 1));
  ASSERT_EQ(Form1->StartReplay(path, 0), "");
  Play();
  EXPECT_EQ(Row1(), "A");
  ASSERT_TRUE(Form1->Replay()->Ended());
  EXPECT_EQ(Form1->Replay()->Fault(), "truncated record at offset 13 (0 of 1 bytes)");
  Win().Tick(Timer::Status);
  EXPECT_EQ(QString::fromStdString(Win().NoteTip(Note::Replay)), "truncated record at offset 13 (0 of 1 bytes)");
  EXPECT_NE(Form1->StartReplay(dir_.filePath("missing").toStdString(), 1), "");
}

TEST_F(Session, ConnectingEndsAReplay) {
  const std::string path = RecordingFile({{0, "A"}, {1000, "B"}});
  ASSERT_EQ(Form1->StartReplay(path, 1), "");
  Play();
  GoOnline();
  Clock.Now += 2000;
  Play();
  EXPECT_EQ(Row1(), "A");
  EXPECT_EQ(Form1->Replay(), nullptr);
  Win().Tick(Timer::Status);
  EXPECT_FALSE(Win().NoteShown(Note::Replay));
  // One that has ended gives its place to the online indicator too.
  Win().ClickEntry(Entry::Connect);
  ASSERT_FALSE(St().Online);
  ASSERT_EQ(Form1->StartReplay(path, 0), "");
  Play();
  ASSERT_TRUE(Form1->Replay()->Ended());
  GoOnline();
  Win().Tick(Timer::Status);
  EXPECT_FALSE(Win().NoteShown(Note::Replay));
  EXPECT_TRUE(Win().StatusShown(Field::Online));
}

}  // namespace
}  // namespace quorvel::test
