// SPDX-License-Identifier: MIT
// A log under a file-size limit: the write that crosses it ends the log, not the process.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "os/posix_text_file.h"
#include "os/process_signals.h"
#include "platform/text_file.h"
#include "support/fakes.h"
#include "transfer/log_file.h"

namespace quorvel {
namespace {

// Not a multiple of the write buffer, so the crossing write is cut short before the refused one.
constexpr rlim_t FileLimit = 1000;

std::string Lines(size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs in the child: the real log command and pipeline writing a real file under the limit.
// Exits 0 when the log has closed itself, 1 when it is still on after the limit was passed.
[[noreturn]] void LogPastTheLimit(const std::string& path, bool ignoreSignals) {
  if (ignoreSignals) IgnoreWriteSignals();
  else signal(SIGXFSZ, SIG_DFL);  // whatever the test runner left
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = FileLimit;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
  PosixTextFileFactory files;
  test::TestTerminal t;
  t.St.Files = &files;
  t.Dialogs.Files.push_back(path);
  ToggleLog(t.St);
  if (!t.St.Logging) std::_Exit(3);
  t.Feed(Lines(4 * FileLimit));
  std::_Exit(t.St.Logging || t.St.LogFile != nullptr ? 1 : 0);
}

TEST(FileSizeLimit, TheLogClosesAtTheLimitAndTheProcessLivesOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child re-runs this test from the start, so the path must not depend on the process.
  const std::filesystem::path path = std::filesystem::path(QUORVEL_BINARY_DIR) / "file-size-limit.log";
  std::filesystem::remove(path);
  EXPECT_EXIT(LogPastTheLimit(path.string(), true), ::testing::ExitedWithCode(0), "");
  const std::string expected = Lines(4 * FileLimit).substr(0, FileLimit);
  EXPECT_TRUE(ReadFile(path) == expected) << "the log is not the exact first " << FileLimit << " bytes";
}

// Without the program's disposition the same write kills the process: the case above is the fix.
TEST(FileSizeLimit, WithoutTheDispositionTheCrossingWriteKills) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::filesystem::path path = std::filesystem::path(QUORVEL_BINARY_DIR) / "file-size-limit-killed.log";
  std::filesystem::remove(path);
  EXPECT_EXIT(LogPastTheLimit(path.string(), false), ::testing::KilledBySignal(SIGXFSZ), "");
}

}  // namespace
}  // namespace quorvel
