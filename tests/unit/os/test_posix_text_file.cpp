// SPDX-License-Identifier: MIT
// PosixTextFileFactory: buffering, byte transparency and failures of real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <fstream>
#include <iterator>

#include "os/posix_text_file.h"
#include "platform/text_file.h"
#include "support/file_size_limit.h"

namespace quorvel {
namespace {

// Checks the POSIX log writer against real files in a temporary directory that each test gets
// afresh. Tests obtain a file from the factory, push bytes through Write one at a time, and read
// the path back through a separate stream, so they see only what has left the writer's buffer.
// That makes the moment of a flush observable, and with it the step at which a write error is
// reported: on the byte that forces the flush, or in Close.
class PosixTextFileTest : public ::testing::Test {
 protected:
  std::string PathOf(const char* name) const { return dir_.filePath(name).toStdString(); }
  static std::string Read(const std::string& path) {
    // A path that cannot be opened also reads as an empty string, so an empty result alone does
    // not show that the file exists.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static bool WriteAll(TextFile& f, const std::string& bytes) {
    // Stops at the first refused byte; the bytes before it have already been accepted.
    for (char c : bytes)
      if (!f.Write(static_cast<uint8_t>(c))) return false;
    return true;
  }
  QTemporaryDir dir_;
  PosixTextFileFactory files_;
};

TEST_F(PosixTextFileTest, EveryByteValueArrivesUnchanged) {
  std::string bytes;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  const std::string path = PathOf("all.txt");
  auto f = files_.Create(path);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(WriteAll(*f, bytes));
  EXPECT_TRUE(f->Close());
  EXPECT_EQ(Read(path), bytes);
}

TEST_F(PosixTextFileTest, BufferReachesTheDiskOnlyWhenFullAndAnotherByteFollows) {
  const std::string path = PathOf("log.txt");
  auto f = files_.Create(path);
  ASSERT_NE(f, nullptr);
  const std::string first(PosixTextFileFactory::BufferSize, 'a');
  ASSERT_TRUE(WriteAll(*f, first));
  EXPECT_EQ(Read(path), "");  // readable while being written, still empty
  // The full buffer has no room for this byte, so the block of 'a' goes out first and 'b' starts
  // the next one.
  ASSERT_TRUE(f->Write('b'));
  EXPECT_EQ(Read(path), first);
  ASSERT_TRUE(f->Write('c'));
  EXPECT_EQ(Read(path), first);
  EXPECT_TRUE(f->Close());
  EXPECT_EQ(Read(path), first + "bc");
  EXPECT_TRUE(f->Close());  // a second close is harmless
  EXPECT_FALSE(f->Write('d'));
  EXPECT_EQ(Read(path), first + "bc");
}

TEST_F(PosixTextFileTest, AnExistingFileIsEmptied) {
  const std::string path = PathOf("old.txt");
  std::ofstream(path) << "old content that must go";
  auto f = files_.Create(path);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Read(path), "");
  ASSERT_TRUE(f->Write('x'));
  EXPECT_TRUE(f->Close());
  EXPECT_EQ(Read(path), "x");
}

TEST_F(PosixTextFileTest, DroppingAnOpenFileStillWritesItOut) {
  const std::string path = PathOf("dropped.txt");
  auto f = files_.Create(path);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(WriteAll(*f, "abc"));
  // Nothing calls Close here, so the read below depends on destruction writing out what is still
  // buffered.
  f.reset();
  EXPECT_EQ(Read(path), "abc");
}

TEST_F(PosixTextFileTest, FileThatCannotBeCreatedGivesNull) {
  EXPECT_EQ(files_.Create(PathOf("missing/folder/log.txt")), nullptr);
  EXPECT_EQ(files_.Create(dir_.path().toStdString()), nullptr);  // a folder
  EXPECT_EQ(files_.Create(""), nullptr);
}

// Only a regular file is a log. A FIFO is refused at once, with or without a reader (the open
// must not wait for one), and so is a device; neither is touched beyond the open.
TEST_F(PosixTextFileTest, AnythingButARegularFileIsRefusedWithoutWaiting) {
  const std::string fifo = PathOf("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(files_.Create(fifo), nullptr) << "no reader";
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // With a reader present an open for writing can succeed, so the refusal has to come from the
  // file's type.
  EXPECT_EQ(files_.Create(fifo), nullptr) << "with a reader";
  char byte;
  // A non-blocking read gives 0 only when the FIFO is empty and no writer holds it; a descriptor
  // left open by Create would give -1 instead.
  EXPECT_EQ(::read(reader, &byte, 1), 0) << "nothing was written to it";
  ::close(reader);
  EXPECT_EQ(files_.Create("/dev/null"), nullptr);
  // A link to a regular file is that file.
  const std::string target = PathOf("target.txt");
  std::ofstream(target) << "old";
  const std::string link = PathOf("link.txt");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  auto f = files_.Create(link);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(WriteAll(*f, "new"));
  EXPECT_TRUE(f->Close());
  EXPECT_EQ(Read(target), "new");
}

TEST_F(PosixTextFileTest, FullDiskFailsAtTheFirstFlush) {
  auto f = files_.Create(PathOf("full.txt"));
  test::FileSizeLimit full;
  ASSERT_NE(f, nullptr);
  // Succeeds despite the limit because these bytes only fill the buffer.
  EXPECT_TRUE(WriteAll(*f, std::string(PosixTextFileFactory::BufferSize, 'a')));
  EXPECT_FALSE(f->Write('b'));
  // The failure sticks: later writes and Close report it too.
  EXPECT_FALSE(f->Write('c'));
  EXPECT_FALSE(f->Close());
}

TEST_F(PosixTextFileTest, FullDiskFailsAtClose) {
  auto f = files_.Create(PathOf("full.txt"));
  test::FileSizeLimit full;
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(WriteAll(*f, "short"));
  // Five buffered bytes meet the disk for the first time here, so Close is the only call that can
  // report the loss.
  EXPECT_FALSE(f->Close());
  EXPECT_FALSE(f->Close());
}

TEST_F(PosixTextFileTest, NewEmptyLogIsAPlainFileNobodyElseCanWrite) {
  const std::string path = PathOf("empty.txt");
  auto f = files_.Create(path);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->Close());
  EXPECT_EQ(Read(path), "");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // 0022 covers the write bits of group and others: mode 0644 passes, 0664 leaves 0020 and fails.
  EXPECT_EQ(st.st_mode & 0022, 0u);
}

}  // namespace
}  // namespace quorvel
