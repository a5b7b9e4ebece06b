// SPDX-License-Identifier: MIT
// Upload: paste and load, the file-as-lines rules, the normalisation and the echo pacer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <vector>

#include "support/fakes.h"
#include "support/temp_dir.h"
#include "support/upload_log_fixtures.h"
#include "support/upload_reference.h"
#include "transfer/upload.h"

namespace quorvel {
namespace {

using namespace std::string_literals;

using test::UploadTest;

// The load path's upload text, made where the file's bytes lie.
std::string InPlace(std::string bytes) {
  FileTextToUpload(bytes);
  return bytes;
}

using Strings = std::vector<std::string>;

TEST(UploadText, FileLines) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"A\r\nB", "A\r\nB\r\n"},      // the last line gets its line end
      {"A\rB\r", "A\r\nB\r\n"},      // lone CR ends a line; no empty line after the last end
      {"A\nB\n", "A\r\nB\r\n"},      // lone LF too
      {"A\n\rB", "A\r\n\r\nB\r\n"},  // LF CR: two ends, an empty line between
      {"A\r\r\n", "A\r\n\r\n"},      // CR, then CR LF
      {"\n", "\r\n"},                // one empty line
      {"", ""},                      // no lines at all
      {"AB\0CD\r\n"s, "AB\r\n"},     // NUL ends the text
      {"\0AB"s, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(InPlace(c.in), NormaliseUpload(c.out)) << testing::PrintToString(c.in);
}

// Every normalisation case, end to end through the paste and the load command.
TEST_F(UploadTest, NormalisationTable) {
  enum Source { Clip, File };
  struct Case {
    Source src;
    std::string in, uploaded;
  } cases[] = {
      {Clip, "10 PRINT\r\n20 END", "10 PRINT\r20 END"},    // no final CR for clipboard text
      {File, "10 PRINT\r\n20 END", "10 PRINT\r20 END\r"},  // a file's last line gets one
      {Clip, "A\r\n\nB", "A\rB"},                          // CR LF LF -> CR
      {Clip, "A\n\rB", "A\r\rB"},                          // LF CR -> CR CR
      {Clip, "A\r\r\nB", "A\r\rB"},
      {Clip, "A\r\t\nB", "A\r\rB"},     // the TAB goes only after the LF was seen
      {File, "AB\0CD\r\nEF"s, "AB\r"},  // NUL in a file ends its text
      {Clip,
       "A\tB\x0c\x1b"
       "C",
       "ABC"},                                         // TAB, FF, ESC removed, not blanked
      {Clip, "\x7f\x80\xa9\xff", "\x7f\x80\xa9\xff"},  // DEL and 128..255 kept
      {File, "\t\x01\r\n\x1b\n\x02", "\r\r\r"},        // only control chars: one CR per line
      {Clip, "\t\x01\x1b", ""},                        // nothing left: nothing starts
      {Clip, "", ""},
      {File, "", ""},
  };
  test::TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  for (const auto& c : cases) {
    CancelUpload(t.St);
    if (c.src == Clip) {
      t.Clipboard.Content = c.in;
      EXPECT_TRUE(UploadClipboard(t.St));
    } else {
      t.Dialogs.Files.push_back(dir.Write("f.txt", c.in));
      EXPECT_TRUE(UploadFile(t.St));
    }
    const std::string where = testing::PrintToString(c.in) + (c.src == Clip ? " clipboard" : " file");
    EXPECT_EQ(t.St.UploadText, c.uploaded) << where;
    EXPECT_EQ(t.St.UploadSize, static_cast<int32_t>(c.uploaded.size())) << where;
    EXPECT_EQ(t.St.UploadPos, c.uploaded.empty() ? 0 : 1) << where;
  }
  EXPECT_EQ(t.Dialogs.FileKinds, std::vector<FileDialogKind>(4, FileDialogKind::Open));
}

// The one pass against the repeated search: every short text over the bytes that matter, then
// random longer ones over all bytes.
TEST(UploadText, SinglePassEqualsRepeatedSearch) {
  const std::string alphabet = "\r\nx\t\0\x7f"s;
  std::string s;
  std::function<void(size_t)> all = [&](size_t depth) {
    ASSERT_EQ(NormaliseUpload(s), reference::Normalise(s)) << testing::PrintToString(s);
    ASSERT_EQ(InPlace(s), reference::Normalise(reference::FileLines(s))) << testing::PrintToString(s);
    if (depth == 0) return;
    for (char c : alphabet) {
      s.push_back(c);
      all(depth - 1);
      s.pop_back();
    }
  };
  all(6);
  std::mt19937 rng(12345);
  for (int i = 0; i < 3000; ++i) {
    std::string r(rng() % 200, '\0');
    for (char& c : r) c = rng() % 3 ? "\r\n\r\n\tA"[rng() % 6] : static_cast<char>(rng() % 256);
    ASSERT_EQ(NormaliseUpload(r), reference::Normalise(r)) << testing::PrintToString(r);
    ASSERT_EQ(InPlace(r), reference::Normalise(reference::FileLines(r))) << testing::PrintToString(r);
  }
}

TEST_F(UploadTest, ModeChoiceAt500Ms) {
  struct Case {
    uint32_t sincePass;
    Strings writes;
    int32_t interval;
  } cases[] = {
      {500, {"1"}, 3},      // character mode: one byte
      {501, {"1A\r"}, 10},  // line mode: the whole line
  };
  for (const auto& c : cases) {
    t.Serial.Writes.clear();
    CancelUpload(t.St);
    Start("1A\r2B\r");
    Quiet(1000, c.sincePass);
    Tick();
    EXPECT_EQ(Writes(), c.writes) << c.sincePass;
    EXPECT_EQ(t.Timer4.Value, c.interval) << c.sincePass;
  }
}

TEST_F(UploadTest, CharacterAfterCrWaits300MsOfQuiet) {
  struct Case {
    uint32_t sinceRx;
    Strings writes;
    int32_t interval;
  } cases[] = {
      {299, {"A", "\r"}, 3},
      {300, {"A", "\r", "B"}, 100},
  };
  for (const auto& c : cases) {
    t.Serial.Writes.clear();
    CancelUpload(t.St);
    Start("A\rB");
    Quiet(1000, 0);  // also lets the first byte go after the CR the previous case left in LastSent
    Tick();
    Tick();
    EXPECT_EQ(t.Timer4.Value, 300);
    Quiet(c.sinceRx, 0);
    Tick();
    EXPECT_EQ(Writes(), c.writes) << c.sinceRx;
    EXPECT_EQ(t.Timer4.Value, c.interval) << c.sinceRx;
  }
}

TEST_F(UploadTest, LineWaitsForMoreThan30MsOfQuiet) {
  struct Case {
    uint32_t sinceRx;
    Strings writes;
  } cases[] = {{30, {}}, {31, {"10 A\r"}}};
  for (const auto& c : cases) {
    t.Serial.Writes.clear();
    CancelUpload(t.St);
    Start("10 A\r20 B\r");
    Quiet(c.sinceRx, 5000);
    Tick();
    EXPECT_EQ(Writes(), c.writes) << c.sinceRx;
    EXPECT_EQ(t.Timer4.Value, 10);
  }
}

TEST_F(UploadTest, IntervalsThroughAnUpload) {
  EXPECT_EQ(t.Timer4.Value, 200);
  Start("A\rB");
  EXPECT_TRUE(t.Timer4.Changes.empty());  // starting leaves the interval alone
  CharMode();
  Tick();  // A
  Tick();  // CR
  Quiet(300, 0);
  Tick();  // B, the last
  EXPECT_EQ(t.Timer4.Changes, (std::vector<int32_t>{3, 300, 3, 100}));
  Start("L1\rL2");
  LineMode();
  Tick();
  Tick();
  EXPECT_EQ(t.Timer4.Changes, (std::vector<int32_t>{3, 300, 3, 100, 10, 100}));
  EXPECT_EQ(Writes(), (Strings{"A", "\r", "B", "L1\r", "L2"}));
}

TEST_F(UploadTest, LastByteEndsTheUploadInTheSameTick) {
  for (bool charMode : {true, false}) {
    Start("AB");
    if (charMode) {
      CharMode();
      Tick();
    } else {
      LineMode();
    }
    Tick();
    EXPECT_EQ(t.St.UploadPos, 0) << charMode;
    EXPECT_EQ(t.St.UploadSize, 0) << charMode;
    EXPECT_TRUE(t.St.UploadText.empty()) << charMode;
    EXPECT_EQ(t.Timer4.Value, 100) << charMode;
    EXPECT_EQ(t.St.LastSent, 'B') << charMode;
  }
}

TEST_F(UploadTest, FailedWriteKeepsPositionAndResumesAfterConnect) {
  struct Case {
    bool charMode;
    std::string sent;
    uint8_t lastSent;
  } cases[] = {
      {true, "1", '1'},
      {false, "1A\r", '\r'},
  };
  for (const auto& c : cases) {
    t.Serial.Writes.clear();
    t.Dialogs.Messages.clear();
    CancelUpload(t.St);
    Start("1A\r2B\r");
    if (c.charMode) CharMode();
    else LineMode();
    t.Serial.Fail["WriteFile"] = true;
    Tick();
    EXPECT_FALSE(t.St.Online);  // the port layer closed the port and said why
    EXPECT_EQ(t.Dialogs.Messages.size(), 1u);
    EXPECT_EQ(t.St.UploadPos, 1);
    EXPECT_EQ(t.St.LastSent, c.lastSent);
    t.Serial.Fail["WriteFile"] = false;
    Tick();  // offline: pending, untouched
    EXPECT_TRUE(Writes().empty());
    t.St.Online = true;
    if (c.charMode) CharMode();
    else LineMode();
    Tick();
    EXPECT_EQ(Writes(), Strings{c.sent}) << c.charMode;
  }
}

TEST_F(UploadTest, PendingWhileOfflineThenResumes) {
  t.St.Online = false;
  Start("10 A\r20 B\r");
  LineMode();
  for (int i = 0; i < 5; ++i) Tick();
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(t.St.UploadPos, 1);
  EXPECT_TRUE(t.Timer4.Changes.empty());  // an idle tick changes no interval
  t.St.Online = true;
  Tick();
  Tick();
  EXPECT_EQ(Writes(), (Strings{"10 A\r", "20 B\r"}));
  EXPECT_EQ(t.St.UploadPos, 0);
}

TEST_F(UploadTest, CancelRightAfterCr) {
  Start("A\rB");
  CharMode();
  Tick();
  Tick();
  CancelUpload(t.St);
  EXPECT_EQ(t.St.UploadPos, 0);
  EXPECT_EQ(t.St.UploadSize, 0);
  EXPECT_TRUE(t.St.UploadText.empty());
  EXPECT_EQ(t.St.LastSent, '\r');
  EXPECT_EQ(t.Timer4.Value, 300);  // left as the last step set it
  Quiet(1000, 0);
  Tick();
  EXPECT_EQ(Writes(), (Strings{"A", "\r"}));  // the rest is not sent

  Start("C");
  Quiet(299, 0);
  Tick();
  EXPECT_EQ(Writes().size(), 2u);  // the new upload's first byte still waits for 300 ms of quiet
  Quiet(300, 0);
  Tick();
  EXPECT_EQ(Writes(), (Strings{"A", "\r", "C"}));
}

TEST_F(UploadTest, CancelWithNothingPendingChangesNothing) {
  t.St.LastSent = 'x';
  CancelUpload(t.St);
  EXPECT_EQ(t.St.UploadPos, 0);
  EXPECT_EQ(t.St.LastSent, 'x');
  EXPECT_TRUE(t.Timer4.Changes.empty());
}

TEST_F(UploadTest, ModeIsChosenAgainAtEveryTick) {
  Start("AB\rCD\r");
  LineMode();
  Tick();
  CharMode();
  Quiet(1000, 0);
  Tick();
  Tick();
  EXPECT_EQ(Writes(), (Strings{"AB\r", "C", "D"}));
}

TEST_F(UploadTest, PasteOrLoadWhilePendingDoesNothing) {
  Start("10 A\r");
  t.Clipboard.Content = "other";
  t.Dialogs.Files.push_back("/nonexistent");
  EXPECT_FALSE(UploadClipboard(t.St));
  EXPECT_FALSE(UploadFile(t.St));
  EXPECT_EQ(t.St.UploadText, "10 A\r");
  EXPECT_EQ(t.St.UploadPos, 1);
  EXPECT_TRUE(t.Dialogs.FileKinds.empty());  // no dialog was shown
}

// A read that fails on a file that exists and is regular (an I/O error of the disk, say).
TEST_F(UploadTest, AReadFaultStartsNothingAndShowsNothing) {
  test::TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  t.Files.FailReads = true;
  t.Dialogs.Files.push_back(dir.Write("prog.bas", "10 A\r\n"));
  EXPECT_TRUE(UploadFile(t.St));
  EXPECT_EQ(t.St.UploadPos, 0);
  EXPECT_TRUE(t.St.UploadText.empty());
  EXPECT_TRUE(t.Dialogs.Messages.empty());
  t.Files.FailReads = false;
  t.Dialogs.Files.push_back(dir.Path() + "/prog.bas");
  EXPECT_TRUE(UploadFile(t.St));
  EXPECT_EQ(t.St.UploadText, "10 A\r");
}

TEST_F(UploadTest, ClipboardTextEndsAtItsNul) {
  t.Clipboard.Content = "10 A\0\r20 B"s;
  UploadClipboard(t.St);
  EXPECT_EQ(t.St.UploadText, "10 A");
}

// Fields left inconsistent by anything else never make the pacer read outside the text.
TEST_F(UploadTest, PositionOutsideTheTextCancels) {
  for (int32_t pos : {-1, 3}) {
    t.St.UploadText = "AB";
    t.St.UploadSize = 2;
    t.St.UploadPos = pos;
    Tick();
    EXPECT_EQ(t.St.UploadPos, 0) << pos;
    EXPECT_TRUE(t.St.UploadText.empty()) << pos;
  }
  EXPECT_TRUE(Writes().empty());
}

TEST_F(UploadTest, StartWhileOfflineKeepsPacerIdle) {
  t.St.Online = false;
  Start("X");
  EXPECT_EQ(t.St.UploadPos, 1);
  EXPECT_EQ(t.St.UploadSize, 1);
  Tick();
  EXPECT_TRUE(t.Serial.Calls.empty());
}

// A large text's memory is given back when its upload ends, whichever way it ends.
TEST_F(UploadTest, TheTextsMemoryIsReleasedWhenTheUploadEnds) {
  const size_t emptyCapacity = std::string().capacity();
  const std::pair<const char*, std::function<void()>> endings[] = {
      {"cancelled", [&] { CancelUpload(t.St); }},
      // One line without CR: it goes out piece by piece, tick after tick.
      {"finished",
       [&] {
         LineMode();
         for (int i = 0; i < 1000 && t.St.UploadPos != 0; ++i) Tick();
       }},
  };
  for (const auto& [how, end] : endings) {
    Start(std::string(8 << 20, 'A'));
    ASSERT_GE(t.St.UploadText.capacity(), size_t{8 << 20}) << how;
    end();
    EXPECT_EQ(t.St.UploadPos, 0) << how;
    EXPECT_LE(t.St.UploadText.capacity(), emptyCapacity) << how;
  }
}

}  // namespace
}  // namespace quorvel
