// SPDX-License-Identifier: MIT
// The log command: start, stop, failures, and what of the received stream reaches the file.
#include <gtest/gtest.h>

#include <stdexcept>

#include "pipeline/receive_pipeline.h"
#include "support/fakes.h"
#include "support/upload_log_fixtures.h"
#include "transfer/log_file.h"

namespace quorvel {
namespace {

using namespace std::string_literals;

// A file whose close raises a fault, and a factory that raises one at creation.
class ThrowingCloseFile final : public TextFile {
 public:
  bool Write(uint8_t) override { return true; }
  bool Close() override { throw std::runtime_error("close fault"); }
};
class ThrowingFactory final : public TextFileFactory {
 public:
  std::unique_ptr<TextFile> Create(const std::string&) override { throw std::runtime_error("in use"); }
  std::optional<std::string> ReadAll(const std::string&) override { return std::nullopt; }
};

using test::LogTest;

TEST_F(LogTest, StartThenStopLeavesAnEmptyFile) {
  EXPECT_TRUE(StartLog("/logs/a.txt"));
  EXPECT_TRUE(t.St.Logging);
  ASSERT_TRUE(t.Files.Disk.count("/logs/a.txt"));
  ToggleLog(t.St);
  EXPECT_FALSE(t.St.Logging);
  EXPECT_FALSE(t.St.Logging);
  EXPECT_EQ(t.St.LogFile, nullptr);
  EXPECT_EQ(t.Files.Disk["/logs/a.txt"], "");
  EXPECT_EQ(t.Dialogs.FileKinds, std::vector<FileDialogKind>{FileDialogKind::Save});  // the stop asks nothing
}

TEST_F(LogTest, AnExistingFileLosesItsContent) {
  t.Files.Disk["/logs/old.txt"] = "earlier session";
  StartLog("/logs/old.txt");
  t.Feed("new");
  ToggleLog(t.St);
  EXPECT_EQ(t.Files.Disk["/logs/old.txt"], "new");
}

TEST_F(LogTest, CancelOrFailureLeavesTheLogOffWithoutAMessage) {
  t.Files.Refused.push_back("/readonly/x.txt");
  ToggleLog(t.St);
  EXPECT_FALSE(t.St.Logging);  // the dialog answers cancel
  EXPECT_FALSE(StartLog("/readonly/x.txt"));
  EXPECT_TRUE(t.Files.Disk.empty());
  ThrowingFactory throwing;
  t.St.Files = &throwing;
  EXPECT_FALSE(StartLog("/busy.txt"));
  EXPECT_FALSE(t.St.Logging);
  EXPECT_EQ(t.St.LogFile, nullptr);
  EXPECT_TRUE(t.Dialogs.Messages.empty());
}

TEST_F(LogTest, CloseIgnoresFaults) {
  t.St.LogFile = std::make_unique<ThrowingCloseFile>();
  t.St.Logging = true;
  ToggleLog(t.St);
  EXPECT_FALSE(t.St.Logging);
  EXPECT_FALSE(t.St.Logging);
  EXPECT_EQ(t.St.LogFile, nullptr);
  CloseLog(t.St);  // with nothing open: nothing to do
  EXPECT_FALSE(t.St.Logging);
}

// What of the received stream reaches the file: text and BS, TAB, LF, CR, as they came.
TEST_F(LogTest, LogHoldsTheTextStream) {
  struct Case {
    std::string fed, logged;
  } cases[] = {
      {"A\r\n\x07\t", "A\r\n\t"},                        // BEL is not logged, TAB is the TAB byte
      {"X\x1b[2JY", "XY"},                               // an accepted escape sequence is consumed
      {"P\x10LINE 0 0 10 10\r\nQ", "PQ"},                // so is an accepted graphics command
      {"\x08\x7f\x80\xff\x05\x01", "\x08\x7f\x80\xff"},  // ENQ and other control bytes are not
  };
  for (const auto& c : cases) {
    StartLog("/log.txt");
    t.Feed(c.fed);
    CloseLog(t.St);
    EXPECT_EQ(t.Files.Disk["/log.txt"], c.logged) << testing::PrintToString(c.fed);
  }
}

// Bytes stay in the 128-byte buffer until it is full and another byte follows, or the close.
TEST_F(LogTest, BufferedUntilFullOrClosed) {
  StartLog("/log.txt");
  const std::string block(128, 'a');
  t.Feed(block);
  EXPECT_EQ(t.Files.Disk["/log.txt"], "");
  t.Feed("b");
  EXPECT_EQ(t.Files.Disk["/log.txt"], block);
  CloseLog(t.St);
  EXPECT_EQ(t.Files.Disk["/log.txt"], block + "b");
}

TEST_F(LogTest, WriteFailureStopsTheLogAndANewOneStarts) {
  t.Files.FailAfterFlushes = 0;
  StartLog("/full.txt");
  t.Feed(std::string(128, 'a'));
  EXPECT_TRUE(t.St.Logging);
  t.Feed("b");
  EXPECT_FALSE(t.St.Logging);
  EXPECT_TRUE(t.Dialogs.Messages.empty());
  t.Files.FailAfterFlushes = -1;
  EXPECT_TRUE(StartLog("/next.txt"));
  t.Feed("c");
  CloseLog(t.St);
  EXPECT_EQ(t.Files.Disk["/next.txt"], "c");
}

}  // namespace
}  // namespace quorvel
