// SPDX-License-Identifier: MIT
// The recording's real file on POSIX: whole records when the disk fills, and only regular files.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "os/posix_record_file.h"
#include "transfer/recording.h"

namespace quorvel {
namespace {

// The real file: whole records, and a full disk cuts off the record it could not take.
TEST(PosixRecordFile, AFullDiskLeavesOnlyWholeRecords) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "quorvel-recfile";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "full.rec").string();
  std::string why;
  PosixRecordFileFactory files;
  std::unique_ptr<RecordFile> file = files.Create(path, why);
  ASSERT_TRUE(file) << why;
  ASSERT_TRUE(file->Append(EncodeRecord(1, "kept")));
  // A file size limit stands in for a full disk (the write is refused past it, SIGXFSZ ignored).
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &before);
  rlimit small = old;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool appended = file->Append(EncodeRecord(2, std::string(200, 'x')));  // 84 bytes of it fit
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &before, nullptr);
  EXPECT_FALSE(appended);
  EXPECT_FALSE(file->Error().empty());
  EXPECT_FALSE(file->Append(EncodeRecord(3, "later")));
  file->Close();
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), EncodeRecord(1, "kept"));
  std::filesystem::remove_all(dir);
}

TEST(PosixRecordFile, OnlyRegularFilesAreCreatedOrRead) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "quorvel-recfile-kinds";
  std::filesystem::create_directories(dir);
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string why;
  PosixRecordFileFactory files;
  EXPECT_EQ(files.Create(fifo, why), nullptr);  // no reader: would block a plain open
  EXPECT_EQ(why, "not a regular file");
  EXPECT_EQ(OpenRegularFile(fifo, why), nullptr);  // no writer: would block a plain open
  EXPECT_EQ(why, "not a regular file");
  EXPECT_EQ(OpenRegularFile(dir.string(), why), nullptr);
  EXPECT_EQ(why, "is a directory");
  EXPECT_EQ(OpenRegularFile((dir / "missing").string(), why), nullptr);
  EXPECT_EQ(why, "No such file or directory");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quorvel
