// SPDX-License-Identifier: MIT
// The ttyrec recording: what the tap writes for each chunk the pump reads, its failures, and the
// reader's records and faults.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "serial/receive_pump.h"
#include "serial/serial_port.h"
#include "support/fakes.h"
#include "support/ttyrec.h"
#include "transfer/recording.h"

namespace quorvel {
namespace {

using namespace std::string_literals;

// A file in memory; the n-th Append (from 1) fails when FailAt is n.
class MemoryRecordFile final : public RecordFile {
 public:
  // Writes into a string the caller owns, so the content can be checked apart from this object. A
  // failAt of 0 never matches, because Appends is at least 1 when compared.
  explicit MemoryRecordFile(std::string& disk, int failAt = 0) : disk_(disk), failAt_(failAt) {}
  bool Append(const std::string& bytes) override {
    // The closed test comes first, so an append after Close is refused without being counted. A
    // failing append leaves the disk untouched.
    if (closed_ || ++Appends == failAt_) return false;
    disk_ += bytes;
    return true;
  }
  bool Close() override {
    ++Closes;
    closed_ = true;
    return true;
  }
  std::string Error() const override { return "No space left on device"; }
  int Closes = 0;
  int Appends = 0;

 private:
  std::string& disk_;
  int failAt_;
  bool closed_ = false;
};

class StringSource final : public ByteSource {
 public:
  explicit StringSource(std::string bytes, size_t piece = 7, bool failAtEnd = false)
      : bytes_(std::move(bytes)), piece_(piece), failAtEnd_(failAtEnd) {}
  // True with a count of 0 means the end of the data. The scripted failure comes only after the
  // last byte has been handed out.
  bool Read(char* buffer, size_t size, size_t& count) override {
    // Capping each read at piece_ makes headers and payloads straddle reads: 15 bytes with a piece
    // of 7 arrive as 7, 7, 1 and then 0.
    count = std::min({size, piece_, bytes_.size() - at_});
    if (count == 0 && failAtEnd_) return false;
    std::copy_n(bytes_.data() + at_, count, buffer);
    at_ += count;
    return true;
  }
  std::string Error() const override { return "Input/output error"; }

 private:
  std::string bytes_;
  size_t piece_;
  bool failAtEnd_;
  size_t at_ = 0;
};

using test::Le32;
std::string Header(uint32_t sec, uint32_t usec, uint32_t len) { return test::TtyrecHeader(sec, usec, len); }

// Last is the step that ended the reading, End or Fault; Records holds what was read before it.
struct Read {
  std::vector<Record> Records;
  RecordingReader::Step Last;
  std::string Fault;
};
Read ReadAll(const std::string& bytes, size_t piece = 7, bool failAtEnd = false) {
  StringSource source(bytes, piece, failAtEnd);
  RecordingReader reader(source);
  Read out;
  Record r;
  while ((out.Last = reader.Next(r)) == RecordingReader::Step::Record) out.Records.push_back(r);
  out.Fault = reader.Fault();
  return out;
}

TEST(Recording, ARecordIsTheLittleEndianHeaderThenTheBytes) {
  // Distinct byte values expose a swapped order or field. 0x0A0B0C is 658188, below a million, so
  // it does not carry into the seconds. The s suffix on the expected literal keeps its NUL bytes.
  EXPECT_EQ(EncodeRecord(int64_t{0x01020304} * 1000000 + 0x0A0B0C, "hi"),
            "\x04\x03\x02\x01\x0C\x0B\x0A\x00\x02\x00\x00\x00hi"s);
  EXPECT_EQ(EncodeRecord(5, ""), Header(0, 5, 0));
}

struct TapTest : ::testing::Test {
  test::TestTerminal t;
  std::string disk;
  // Owned by the recorder. The tests read its counters even after a failed write, so it has to
  // stay alive until the recorder goes.
  MemoryRecordFile* file = nullptr;
  std::unique_ptr<Recorder> recorder;
  // Wall clock 1000.250000 s at the present tick.
  void Start(int failAt = 0) {
    // The wall clock in microseconds is paired with the tick of the same moment; later record
    // times are this base plus the ticks elapsed since.
    auto f = std::make_unique<MemoryRecordFile>(disk, failAt);
    file = f.get();
    recorder = std::make_unique<Recorder>(std::move(f), 1000250000, t.Clock.Now);
    t.St.RxTap = recorder.get();
  }
  void SetUp() override {
    OpenPort(t.St, "ttyS0", "baud=9600 parity=n data=8 stop=1");
    ASSERT_TRUE(t.St.Online);
  }
};

TEST_F(TapTest, OneRecordPerChunkReadTimedByTheClockFromTheWallClockBase) {
  Start();
  t.Serial.Incoming = {"ab", "", "c\x1b[2J"};
  t.Clock.Now += 1500;
  PumpTick(t.St);  // "ab", then a read that brings nothing
  t.Clock.Now += 2;
  PumpTick(t.St);
  // Nothing has been written yet, as the batch is only 2 ms old; closing writes out what is
  // pending.
  recorder->Close();
  // 1000.250 s plus 1500 ms is 1001.750 s, and 2 ms later 1001.752 s. Bytes counts the payloads
  // alone, 2 + 5 = 7, without headers.
  EXPECT_EQ(disk, Header(1001, 750000, 2) + "ab" + Header(1001, 752000, 5) + "c\x1b[2J");
  EXPECT_EQ(recorder->Records(), 2u);
  EXPECT_EQ(recorder->Bytes(), 7u);
  // The pipeline saw the same bytes.
  EXPECT_EQ(t.RowTrimmed(1), "");
  EXPECT_EQ(t.St.CurRow, 1);
}

TEST_F(TapTest, TimesRunOnAcrossTheTickCountersWrap) {
  t.Clock.Now = 0xFFFFFF00u;
  Start();
  t.Serial.Incoming = {"x"};
  // 0xFFFFFF00 + 0x200 wraps to 0x100, yet the unsigned difference is still 0x200, or 512 ms.
  t.Clock.Now += 0x200;  // wraps
  PumpTick(t.St);
  recorder->Close();
  EXPECT_EQ(disk, Header(1000, 250000 + 512000, 1) + "x");
}

TEST_F(TapTest, RecordsGoOutInOneWriteOnce100msOr64KiBHaveGathered) {
  Start();
  t.Serial.Incoming = {"a", "", "b", "", "c", ""};
  // These ticks fall at 0, 40 and 80 ms, short of the 100 ms that release a batch.
  for (int i = 0; i < 3; ++i) {
    PumpTick(t.St);
    t.Clock.Now += 40;
  }
  EXPECT_EQ(file->Appends, 0);
  // This tick brings no new bytes, so the age of the batch alone must release it.
  PumpTick(t.St);  // 120 ms after the first
  EXPECT_EQ(file->Appends, 1);
  EXPECT_EQ(disk, Header(1000, 250000, 1) + "a" + Header(1000, 290000, 1) + "b" + Header(1000, 330000, 1) + "c");
  // A flood: written each time a batch is full, whatever the clock says.
  const std::string chunk(4096, 'x');
  // 32 chunks of 4096 bytes make 128 KiB. A batch reaches 64 KiB with its 16th chunk, so one tick
  // causes two writes.
  for (int i = 0; i < 32; ++i) t.Serial.Incoming.push_back(chunk);
  PumpTick(t.St);
  EXPECT_EQ(file->Appends, 1 + 2);
  EXPECT_EQ(recorder->Records(), 3u + 32u);
}

// What the window hands over at once (a screen's redraw) goes into records of a read's size, so
// that every player takes them whole.
TEST_F(TapTest, ALongHandOverIsCutIntoRecordsOfAReadsSize) {
  Start();
  std::string screen;
  for (int i = 0; i < 10000; ++i) screen.push_back(static_cast<char>('a' + i % 26));
  recorder->Received(t.Clock.Now, screen);
  recorder->Close();
  EXPECT_EQ(disk, Header(1000, 250000, 4096) + screen.substr(0, 4096) + Header(1000, 250000, 4096) +
                      screen.substr(4096, 4096) + Header(1000, 250000, 1808) + screen.substr(8192));
  EXPECT_EQ(recorder->Records(), 3u);
  EXPECT_EQ(recorder->Bytes(), 10000u);
}

// With new-line mode on the screen gets CR LF for a lone LF; the recording keeps what the screen
// got, so that a player with no such mode (or --render) shows the same, and one with it too.
TEST_F(TapTest, NewLineModeIsRecordedAsTheScreenReceivedIt) {
  Start();
  recorder->FollowNewlineMode(&t.St);
  t.St.NewlineMode = true;
  t.Serial.Incoming = {"a\nb\r", "\nc\n\nd", ""};
  PumpTick(t.St);
  t.St.NewlineMode = false;  // switched off on the way: the bytes as they come again
  t.Serial.Incoming = {"\ne"};
  PumpTick(t.St);
  recorder->Close();
  EXPECT_EQ(disk, Header(1000, 250000, 5) + "a\r\nb\r" + Header(1000, 250000, 7) + "\nc\r\n\r\nd" +
                      Header(1000, 250000, 2) + "\ne");
  test::TestTerminal replay;
  for (size_t at = 0; at < disk.size();) {
    const size_t n = static_cast<uint8_t>(disk[at + 8]);
    replay.Feed(disk.substr(at + TtyrecHeaderSize, n));
    at += TtyrecHeaderSize + n;
  }
  EXPECT_EQ(replay.St.Screen.Text(), t.St.Screen.Text());
  EXPECT_EQ(replay.St.CurCol, t.St.CurCol);
  EXPECT_EQ(replay.St.CurRow, t.St.CurRow);
}

TEST_F(TapTest, AFailedWriteStopsTheRecordingAndNothingElseIsWritten) {
  Start(2);
  t.Serial.Incoming = {"one", "", "", "two", "", "three", "", "four"};
  for (int i = 0; i < 5; ++i) {
    PumpTick(t.St);
    t.Clock.Now += 100;
  }
  EXPECT_EQ(file->Appends, 2);  // "one", then "two" with "three", which fails
  EXPECT_EQ(disk, Header(1000, 250000, 3) + "one");
  EXPECT_EQ(recorder->Fault(), "No space left on device");
  EXPECT_EQ(file->Closes, 1);
  // Only records that reached the file count; the two lost with the failed batch do not.
  EXPECT_EQ(recorder->Records(), 1u);
  // Reception goes on all the same.
  EXPECT_EQ(t.RowTrimmed(1), "onetwothreefour");
}

TEST_F(TapTest, BytesHandedOverLaterAreRecordedWhenTheyWereRead) {
  Start();
  // Every clock read costs 3 ms: the budget ends the first tick before the read is handed over whole.
  t.Serial.Incoming = {std::string(200, 'a')};
  t.Clock.StepPerRead = 3;
  PumpTick(t.St);
  EXPECT_FALSE(t.St.RxCarry.empty());
  t.Clock.StepPerRead = 0;
  PumpTick(t.St);
  recorder->Close();
  // A single header before all 200 bytes shows that the chunk was recorded once, as read, and not
  // again for each part handed to the pipeline.
  ASSERT_EQ(disk.size(), TtyrecHeaderSize + 200);
  EXPECT_EQ(disk.substr(TtyrecHeaderSize), std::string(200, 'a'));
}

TEST(RecordingReader, ReadsBackWhatWasWrittenWhateverTheReadSizes) {
  const std::string file =
      EncodeRecord(1000000, "first") + EncodeRecord(2500000, "") + EncodeRecord(2600001, std::string(70000, '\x10'));
  // A piece of 1 splits every field, 12 is exactly one header, and 100000 exceeds the whole file
  // of 70041 bytes.
  for (size_t piece : {1u, 5u, 12u, 4096u, 100000u}) {
    SCOPED_TRACE(piece);
    const Read r = ReadAll(file, piece);
    EXPECT_EQ(r.Last, RecordingReader::Step::End);
    ASSERT_EQ(r.Records.size(), 3u);
    EXPECT_EQ(r.Records[0].Micros, 1000000);
    EXPECT_EQ(r.Records[0].Bytes, "first");
    EXPECT_EQ(r.Records[1].Bytes, "");
    EXPECT_EQ(r.Records[2].Micros, 2600001);
    EXPECT_EQ(r.Records[2].Bytes, std::string(70000, '\x10'));
  }
}

TEST(RecordingReader, FaultsNameTheOffsetOfTheBadRecordAndKeepTheOnesBefore) {
  const std::string good = EncodeRecord(1000000, "abc");  // 15 bytes
  struct Case {
    std::string Bytes;
    size_t Before;
    std::string Fault;
  };
  // Offsets point at the start of the bad record, here 15 after the good one or 0 without it.
  // 1000000 is the first microsecond value out of range, and 0x80000000 must be read as unsigned,
  // not as a negative length.
  const Case cases[] = {
      {good + Header(1, 0, 10) + "short", 1, "truncated record at offset 15 (5 of 10 bytes)"},
      {good + "\x01\x02\x03", 1, "truncated record header at offset 15 (3 of 12 bytes)"},
      {good + Header(1, 1000000, 0), 1, "not a ttyrec record at offset 15 (microseconds 1000000)"},
      {Header(1, 0, 0x80000000u), 0, "not a ttyrec record at offset 0 (length 2147483648, more than 1048576)"},
      {good + Header(1, 0, MaxRecordBytes + 1), 1,
       "not a ttyrec record at offset 15 (length 1048577, more than 1048576)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Fault);
    const Read r = ReadAll(c.Bytes);
    EXPECT_EQ(r.Last, RecordingReader::Step::Fault);
    EXPECT_EQ(r.Records.size(), c.Before);
    EXPECT_EQ(r.Fault, c.Fault);
  }
  // The largest record taken is read whole.
  const Read largest = ReadAll(Header(1, 0, MaxRecordBytes) + std::string(MaxRecordBytes, 'z'), 65536);
  // The limit is inclusive: MaxRecordBytes is accepted, one byte more is the fault tested above.
  EXPECT_EQ(largest.Last, RecordingReader::Step::End);
  ASSERT_EQ(largest.Records.size(), 1u);
  EXPECT_EQ(largest.Records[0].Bytes.size(), MaxRecordBytes);
}

TEST(RecordingReader, AReadFailureIsAFaultWithTheSystemsReason) {
  // The first read delivers the entire record of 12 + 2 bytes, so the failure is reported at
  // offset 14 and the record is kept.
  const Read r = ReadAll(EncodeRecord(1, "ok"), 100, true);
  EXPECT_EQ(r.Last, RecordingReader::Step::Fault);
  EXPECT_EQ(r.Records.size(), 1u);
  EXPECT_EQ(r.Fault, "read failed at offset 14: Input/output error");
  // An empty input is an ordinary end, not a truncated header.
  EXPECT_EQ(ReadAll("", 7).Last, RecordingReader::Step::End);
}

}  // namespace
}  // namespace quorvel
