// SPDX-License-Identifier: MIT
// The Win32 files: logs, recordings and whole-file reads under non-ASCII names, what they refuse,
// and the clock and the bell.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "os/system_clock.h"
#include "os/system_services.h"
#include "os/win32_sound.h"
#include "os/win32_text.h"
#include "os/win32_text_file.h"
#include "support/win32_test_files.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

using test::Read;
using test::U8;

// 768 bytes, every value three times. Zero, carriage return, line feed and 0x1A are among them, so
// text-mode translation or a string cut at its first zero would show.
std::string AllBytes() {
  std::string bytes;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

class Win32FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / U8("quorvel-files-\xe2\x86\x92-" + std::to_string(::GetCurrentProcessId()));
    // Process numbers are reused, so a folder left by an earlier run could already have this name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    // The overload with an error code does not throw, so a file still held open cannot turn the
    // cleanup into a failure.
    fs::remove_all(dir_, ignored);
  }
  // The functions under test take UTF-8. Going through u8string keeps the arrow in the folder's
  // name, which string() would have to convert to the ANSI code page.
  std::string PathOf(const std::string& name) const {
    const std::u8string u8 = (dir_ / U8(name)).u8string();
    return std::string(u8.begin(), u8.end());
  }
  fs::path dir_;
};

// "log→ünï.txt": a name the ANSI code page cannot hold.
const std::string WideName = "log\xe2\x86\x92\xc3\xbcn\xc3\xaf.txt";

TEST_F(Win32FilesTest, LogRoundTripsEveryByteUnderANonAsciiName) {
  Win32TextFileFactory files;
  const std::string path = PathOf(WideName);
  auto f = files.Create(path);
  ASSERT_NE(f, nullptr);
  const std::string bytes = AllBytes();
  // Written byte by byte, since Write takes a single byte; the first refusal ends the test.
  for (const char c : bytes) ASSERT_TRUE(f->Write(static_cast<uint8_t>(c)));
  EXPECT_TRUE(f->Close());
  EXPECT_TRUE(f->Close());  // a second close is harmless
  EXPECT_TRUE(fs::exists(dir_ / U8(WideName)));
  EXPECT_EQ(Read(dir_ / U8(WideName)), bytes);
  EXPECT_EQ(files.ReadAll(path), bytes);
}

TEST_F(Win32FilesTest, BufferReachesTheDiskOnlyWhenFullAndAnotherByteFollows) {
  Win32TextFileFactory files;
  const std::string path = PathOf("log.txt");
  auto f = files.Create(path);
  ASSERT_NE(f, nullptr);
  // Fills the buffer exactly to its size, which by itself must not cause a write.
  for (size_t i = 0; i < Win32TextFileFactory::BufferSize; ++i) ASSERT_TRUE(f->Write('a'));
  EXPECT_EQ(Read(dir_ / "log.txt"), "");  // readable while it is written, still empty
  ASSERT_TRUE(f->Write('b'));
  // The extra byte pushed the full buffer out but waits in memory itself, so the file is one byte
  // short until Close.
  EXPECT_EQ(Read(dir_ / "log.txt"), std::string(Win32TextFileFactory::BufferSize, 'a'));
  EXPECT_TRUE(f->Close());
  EXPECT_EQ(Read(dir_ / "log.txt"), std::string(Win32TextFileFactory::BufferSize, 'a') + "b");
}

TEST_F(Win32FilesTest, CreateEmptiesAFileThatIsThere) {
  std::ofstream(dir_ / "old.txt", std::ios::binary) << "old contents";
  auto f = Win32TextFileFactory().Create(PathOf("old.txt"));
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->Write('x'));
  EXPECT_TRUE(f->Close());
  // Without emptying, the one new byte would only cover the first old one and leave "xld
  // contents".
  EXPECT_EQ(Read(dir_ / "old.txt"), "x");
}

TEST_F(Win32FilesTest, WhatIsNoFileOnADiskIsRefused) {
  Win32TextFileFactory files;
  fs::create_directory(dir_ / "folder");
  std::string why;
  EXPECT_EQ(CreateRegularFileHandle(PathOf("folder"), &why), nullptr);
  EXPECT_EQ(why, "is a directory");
  // NUL is a device that opens like a file, so a successful open alone would not be enough to
  // accept a name.
  EXPECT_EQ(CreateRegularFileHandle("NUL", &why), nullptr);
  EXPECT_EQ(why, "not a regular file");
  EXPECT_EQ(files.ReadAll(PathOf("folder")), std::nullopt);
  EXPECT_EQ(files.ReadAll("NUL"), std::nullopt);
  EXPECT_EQ(files.ReadAll(PathOf("missing.txt")), std::nullopt);
  EXPECT_EQ(files.ReadAll("bad\xff name"), std::nullopt);  // not UTF-8: never mangled into another name
}

TEST_F(Win32FilesTest, AFileHeldOpenForWritingIsNotRead) {
  std::ofstream(dir_ / "busy.txt", std::ios::binary) << "half";
  const std::wstring wide = Utf16(PathOf("busy.txt"));
  // This handle shares both reading and writing, so nothing in its own sharing mode keeps ReadAll
  // out; the refusal is ReadAll's choice.
  HANDLE writer = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Win32TextFileFactory().ReadAll(PathOf("busy.txt")), std::nullopt);
  ::CloseHandle(writer);
  // The same call succeeds once the writer is closed, so the open handle was the only obstacle.
  EXPECT_EQ(Win32TextFileFactory().ReadAll(PathOf("busy.txt")), "half");
}

TEST_F(Win32FilesTest, RecordingRoundTripsThroughItsByteSource) {
  auto files = MakeRecordFiles();
  std::string why;
  const std::string path = PathOf("rec\xe2\x86\x92.ttyrec");
  auto f = files->Create(path, why);
  ASSERT_NE(f, nullptr) << why;
  const std::string bytes = AllBytes();
  // The recording goes out in two pieces, 300 bytes and then the other 468, so the second has to
  // follow the first and not replace it.
  ASSERT_TRUE(f->Append(bytes.substr(0, 300)));
  // Each record is on the disk as soon as Append returns.
  EXPECT_EQ(Read(dir_ / U8("rec\xe2\x86\x92.ttyrec")).size(), 300u);
  ASSERT_TRUE(f->Append(bytes.substr(300)));
  EXPECT_TRUE(f->Close());
  auto source = OpenRegularFile(path, why);
  ASSERT_NE(source, nullptr) << why;
  std::string back;
  char buffer[100];
  size_t count = 0;
  // A successful read of zero bytes marks the end, while an error makes Read return false. With
  // 100-byte pieces the 768 bytes take at least eight reads before the empty one.
  do {
    ASSERT_TRUE(source->Read(buffer, sizeof buffer, count)) << source->Error();
    back.append(buffer, count);
  } while (count > 0);
  EXPECT_EQ(back, bytes);
}

TEST_F(Win32FilesTest, ByteSourcesRefuseWhatIsNoFile) {
  fs::create_directory(dir_ / "folder");
  std::string why;
  EXPECT_EQ(OpenRegularFile(PathOf("folder"), why), nullptr);
  EXPECT_EQ(why, "is a directory");
  EXPECT_EQ(OpenRegularFile("NUL", why), nullptr);
  EXPECT_EQ(why, "not a regular file");
  EXPECT_EQ(OpenRegularFile(PathOf("missing"), why), nullptr);
  EXPECT_FALSE(why.empty());
  std::string none;
  // The writing side has to give the same reason as the reading side when its target is a folder.
  EXPECT_EQ(MakeRecordFiles()->Create(PathOf("folder"), none), nullptr);
  EXPECT_EQ(none, "is a directory");
}

TEST_F(Win32FilesTest, ReplaceFaultKnowsTheInputByAnyName) {
  std::ofstream(dir_ / "in.rec", std::ios::binary) << "x";
  std::ofstream(dir_ / "other.png", std::ios::binary) << "y";
  fs::create_directory(dir_ / "folder");
  // A hard link gives one file a second name of equal standing, so comparing the two paths as text
  // would miss that they are the same file.
  ASSERT_TRUE(::CreateHardLinkW(Utf16(PathOf("alias.rec")).c_str(), Utf16(PathOf("in.rec")).c_str(), nullptr));
  // An empty Fault means that the output may be written, whether it is another existing file or a
  // name not yet in use.
  const struct {
    std::string Output, Input, Fault;
  } cases[] = {
      {PathOf("in.rec"), PathOf("in.rec"), "is the input: the picture would replace it"},
      {PathOf("alias.rec"), PathOf("in.rec"), "is the input: the picture would replace it"},
      {PathOf("other.png"), PathOf("in.rec"), ""},
      {PathOf("new.png"), PathOf("in.rec"), ""},
      {PathOf("folder"), PathOf("in.rec"), "is a directory"},
      {"NUL", PathOf("in.rec"), "not a regular file"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceFault(c.Output, c.Input), c.Fault) << c.Output;
}

TEST(Win32Clock, AdvancesInMillisecondsFinerThanTheSystemTick) {
  SystemClock clock;
  const uint32_t start = clock.GetTickCount();
  clock.Sleep(50);
  // Unsigned subtraction gives the right distance even if the counter wraps between the two
  // readings.
  const uint32_t slept = clock.GetTickCount() - start;
  // One less than the 50 asked for, because readings in whole milliseconds can lose a fraction.
  EXPECT_GE(slept, 49u);
  EXPECT_LT(slept, 5000u);
  // GetTickCount's own 10-16 ms steps would give a handful of values in 100 ms.
  std::set<uint32_t> seen;
  const uint32_t from = clock.GetTickCount();
  while (static_cast<uint32_t>(clock.GetTickCount() - from) < 100) seen.insert(clock.GetTickCount());
  // At most about 100 values fit into the period; asking for more than half leaves room for
  // moments when the thread is not running.
  EXPECT_GT(seen.size(), 50u);
}

TEST(Win32Bell, AToneEndsWhenToldToStop) {
  std::atomic<bool> stop{false};
  // The tone occupies the calling thread, so the flag has to be raised from another one.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
  });
  const auto start = std::chrono::steady_clock::now();
  PlayWaveOutTone(440, 10000, stop);  // false where no wave device exists; it returns either way
  const auto took = std::chrono::steady_clock::now() - start;
  // The thread uses stop by reference and must be finished before that goes away; destroying it
  // unjoined would also end the program. The time is taken beforehand, so the join does not count.
  stopper.join();
  // Well below the ten seconds asked for, so a tone that ignored the flag would fail, while a slow
  // machine still passes.
  EXPECT_LT(took, std::chrono::seconds(5));
}

}  // namespace
}  // namespace quorvel
