// SPDX-License-Identifier: MIT
// The log over the real POSIX file layer: a full disk, a FIFO, a file read while it is written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "os/posix_text_file.h"
#include "support/fakes.h"
#include "support/file_size_limit.h"
#include "support/upload_log_fixtures.h"
#include "transfer/log_file.h"

namespace quorvel {
namespace {

using test::LogTest;

// The real file layer on a full disk: the byte that needs the first flush fails and ends the log.
TEST_F(LogTest, FullDiskEndsTheLogQuietly) {
  PosixTextFileFactory real;
  t.St.Files = &real;
  const std::string path = (std::filesystem::temp_directory_path() / "quorvel-full-log.txt").string();
  EXPECT_TRUE(StartLog(path));
  test::FileSizeLimit full;
  t.Feed(std::string(128, 'a'));
  EXPECT_TRUE(t.St.Logging);
  t.Feed("b");
  EXPECT_FALSE(t.St.Logging);
  EXPECT_EQ(t.St.LogFile, nullptr);
  t.Feed("c");  // and nothing later tries the file again
  EXPECT_TRUE(t.Dialogs.Messages.empty());
  ToggleLog(t.St);
  EXPECT_FALSE(t.St.Logging);  // the panel offers to start a log again
  std::filesystem::remove(path);
}

// A FIFO chosen as the log is a file that cannot be created: no log, no message, no wait.
TEST_F(LogTest, AFifoIsNoLog) {
  PosixTextFileFactory real;
  t.St.Files = &real;
  const std::string fifo = (std::filesystem::temp_directory_path() / "quorvel-log-fifo").string();
  std::filesystem::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(StartLog(fifo));
  EXPECT_EQ(t.St.LogFile, nullptr);
  EXPECT_TRUE(t.Dialogs.Messages.empty());
  std::filesystem::remove(fifo);
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The real file layer: an old file is emptied, and a reader sees each full buffer as it is written.
TEST_F(LogTest, RealFileIsReplacedAndReadableWhileLogging) {
  std::string dir = (std::filesystem::temp_directory_path() / "quorvel-log.XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string path = dir + "/session.txt";
  std::ofstream(path, std::ios::binary) << "old content";
  PosixTextFileFactory real;
  t.St.Files = &real;
  StartLog(path);
  EXPECT_EQ(FileBytes(path), "");
  const std::string block(128, 'x');
  t.Feed(block + "\r\n");
  EXPECT_EQ(FileBytes(path), block);
  CloseLog(t.St);
  EXPECT_EQ(FileBytes(path), block + "\r\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quorvel
