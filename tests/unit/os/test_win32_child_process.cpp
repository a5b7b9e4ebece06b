// SPDX-License-Identifier: MIT
// Win32ChildProcess with a real Windows program (this test program itself, in the part its
// environment flag picks), and FindOnPath over PATH and PATHEXT.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "os/system_services.h"
#include "os/win32_child_process.h"
#include "os/win32_text.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* ChildFlag = L"QUORVEL_WIN32_TEST_CHILD";

// The child's part, before any test runs. "echo" reads as many bytes as its first argument says
// and gives them back in capitals, puts its second argument on its errors and exits 7; "ignore"
// reads nothing and exits 3; "wait" reads until its input ends.
[[maybe_unused]] const bool childRan = [] {
  wchar_t mode[16] = {};
  // Zero means the variable is not set, as in an ordinary test run: the initialiser returns and
  // the tests go on. With the flag set, every path below ends in ExitProcess, so the child never
  // reaches them.
  if (::GetEnvironmentVariableW(ChildFlag, mode, 16) == 0) return false;
  if (std::wstring(mode) == L"ignore") ::ExitProcess(3);
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  // Three words are needed: the program's name, the byte count and the text for the errors.
  const bool echo = std::wstring(mode) == L"echo" && argc >= 3;
  // In "wait" mode the count never runs out in practice, so only the end of the input stops the
  // loop.
  size_t left = echo ? std::wcstoul(argv[1], nullptr, 10) : SIZE_MAX;
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE), out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  char buffer[4096];
  DWORD n = 0;
  // Each read is capped at what is still owed, so left cannot drop below zero and "echo" finishes
  // after its exact count without needing its input closed.
  while (left > 0 && ::ReadFile(in, buffer, static_cast<DWORD>(std::min<size_t>(sizeof buffer, left)), &n, nullptr) &&
         n > 0) {
    left -= n;
    for (DWORD i = 0; i < n; ++i)
      if (buffer[i] >= 'a' && buffer[i] <= 'z') buffer[i] = static_cast<char>(buffer[i] - 'a' + 'A');
    DWORD written = 0;
    if (echo) ::WriteFile(out, buffer, n, &written, nullptr);
  }
  const std::string last = echo ? Utf8(argv[2]) : std::string("input ended");
  ::WriteFile(err, last.data(), static_cast<DWORD>(last.size()), &n, nullptr);
  ::ExitProcess(7);
}();

std::string Self() {
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return Utf8(std::wstring(path, n));
}

// Runs the child in mode; the flag is inherited by the child only.
struct ChildFlagSet {
  // A new process copies its parent's environment when it is created, so the flag has to be set
  // only around Start. Keeping the object in a small scope clears it even when an ASSERT returns
  // early.
  explicit ChildFlagSet(const wchar_t* mode) { ::SetEnvironmentVariableW(ChildFlag, mode); }
  ~ChildFlagSet() { ::SetEnvironmentVariableW(ChildFlag, nullptr); }
};

// Calls poll until it says done, for at most the test's patience.
template <class F>
bool Eventually(F poll) {
  // 2000 rounds of at least 5 ms give a poll about ten seconds or more before it counts as failed.
  for (int i = 0; i < 2000; ++i) {
    if (poll()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(Win32ChildProcess, PipesBothWaysAndTheExitCode) {
  Win32ChildProcess child;
  std::string sent;
  // About 56 KB in all, far more than the child's 4096-byte buffer, so the data has to pass in
  // many pieces.
  for (int i = 0; i < 3000; ++i) sent += "line " + std::to_string(i) + " of text\r\n";
  // Holds what quoting can get wrong: spaces, inner quotes, a backslash before a space, a
  // character outside ASCII, and a last backslash that would escape the closing quote if it were
  // not doubled.
  const std::string odd = "an argument with \"quotes\", spaces\\ and \xe2\x86\x92\\";
  {
    ChildFlagSet flag(L"echo");
    ASSERT_TRUE(child.Start({Self(), std::to_string(sent.size()), odd}, std::string())) << child.StartError();
  }
  size_t given = 0;
  std::string out, err;
  char buffer[8192];
  int status = -1;
  // Every round both feeds and drains. Writing everything first could lock up: the child blocks on
  // a full output pipe, stops reading, and its input then fills too.
  ASSERT_TRUE(Eventually([&] {
    if (given < sent.size()) {
      const long n = child.WriteInput(sent.data() + given, sent.size() - given);
      // Zero is allowed and means that nothing was taken this time; the same bytes are offered
      // again in the next round.
      EXPECT_GE(n, 0);
      if (n > 0) given += static_cast<size_t>(n);
    }
    for (long n; (n = child.ReadOutput(buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    for (long n; (n = child.ReadErrors(buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<size_t>(n));
    // The exit code can be known while output still sits in the pipes, so the wait is over only
    // when both reads report their end with -1 as well.
    return child.Exited(status) && child.ReadOutput(buffer, sizeof buffer) == -1 &&
           child.ReadErrors(buffer, sizeof buffer) == -1;
  }));
  std::string upper = sent;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  EXPECT_EQ(out, upper);
  EXPECT_EQ(err, odd);
  EXPECT_EQ(status, 7);
  EXPECT_TRUE(Eventually([&] { return child.WriteInput("x", 1) == -1; }));
}

TEST(Win32ChildProcess, InterruptEndsItsInput) {
  Win32ChildProcess child;
  {
    ChildFlagSet flag(L"wait");
    ASSERT_TRUE(child.Start({Self()}, std::string())) << child.StartError();
  }
  EXPECT_EQ(child.WriteInput("abc", 3), 3);
  child.Interrupt();
  std::string err;
  char buffer[100];
  int status = -1;
  ASSERT_TRUE(Eventually([&] {
    for (long n; (n = child.ReadErrors(buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<size_t>(n));
    return child.Exited(status) && child.ReadErrors(buffer, sizeof buffer) == -1;
  }));
  // The child writes this text and exits 7 only after its read loop ends, so Interrupt closed the
  // input and did not terminate the program.
  EXPECT_EQ(err, "input ended");
  EXPECT_EQ(status, 7);
  EXPECT_EQ(child.WriteInput("x", 1), -1);
}

TEST(Win32ChildProcess, WhatTheProgramNeverReadIsCounted) {
  Win32ChildProcess child;
  {
    ChildFlagSet flag(L"ignore");
    ASSERT_TRUE(child.Start({Self()}, std::string())) << child.StartError();
  }
  const std::string sent(5000, 'z');
  long given = child.WriteInput(sent.data(), sent.size());
  // The whole block is accepted although the child never reads any of it.
  EXPECT_EQ(given, 5000);
  int status = -1;
  ASSERT_TRUE(Eventually([&] { return child.Exited(status); }));
  EXPECT_EQ(status, 3);
  // The write fails once the program has gone; all it was given is still counted.
  ASSERT_TRUE(Eventually([&] {
    const long n = child.WriteInput("z", 1);
    // Single bytes may still be accepted before the failure shows. They join the 5000, so that the
    // total matches what InputUnread has to report.
    if (n > 0) given += n;
    return n == -1;
  }));
  EXPECT_EQ(child.InputUnread(), given);
}

TEST(Win32ChildProcess, KillEndsAProgramThatWaitsForInput) {
  Win32ChildProcess child;
  {
    ChildFlagSet flag(L"wait");
    ASSERT_TRUE(child.Start({Self()}, std::string())) << child.StartError();
  }
  int status = -1;
  EXPECT_FALSE(child.Exited(status));
  child.Kill();
  ASSERT_TRUE(Eventually([&] { return child.Exited(status); }));
  // Differs from the 7 the child gives when its input ends, so the program was ended from outside.
  EXPECT_EQ(status, 137);
}

TEST(Win32ChildProcess, StartsInTheFolderItIsGivenAndSaysWhyOneDoesNotStart) {
  Win32ChildProcess missing;
  EXPECT_FALSE(missing.Start({"C:\\no\\such\\program.exe"}, std::string()));
  EXPECT_FALSE(missing.StartError().empty());
  // An empty argument list names no program and must be refused too.
  EXPECT_FALSE(missing.Start({}, std::string()));

  const fs::path dir = fs::temp_directory_path() / fs::path(u8"quorvel-child-\u2192");
  fs::create_directories(dir);
  Win32ChildProcess cmd;
  const std::u8string where = dir.u8string();
  // "cd" without an argument prints the current folder, which shows where the program was started.
  ASSERT_TRUE(cmd.Start({"C:\\windows\\system32\\cmd.exe", "/c", "cd"}, std::string(where.begin(), where.end())))
      << cmd.StartError();
  std::string out;
  char buffer[512];
  int status = -1;
  ASSERT_TRUE(Eventually([&] {
    for (long n; (n = cmd.ReadOutput(buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    return cmd.Exited(status) && cmd.ReadOutput(buffer, sizeof buffer) == -1;
  }));
  EXPECT_EQ(status, 0);
  // cmd writes in the console's code page: the folder's ASCII part is enough to know it.
  EXPECT_NE(out.find("quorvel-child-"), std::string::npos) << out;
  fs::remove_all(dir);
}

// A word is quoted when it is empty or holds a space or a quote; otherwise its backslashes stay as
// they are. Inside quotes, backslashes double only before a quote: the two in the last case become
// four, and a fifth escapes the quote itself. The backslash ending "C:\my dir\" doubles because
// the closing quote follows it.
TEST(Win32CommandLine, QuotesSoThatTheRuntimeGivesBackTheSameWords) {
  const struct {
    std::vector<std::wstring> Argv;
    std::wstring Line;
  } cases[] = {
      {{L"a", L"b"}, L"a b"},
      {{L"a", L""}, L"a \"\""},
      {{L"a b"}, L"\"a b\""},
      {{L"say \"hi\""}, L"\"say \\\"hi\\\"\""},
      {{L"C:\\dir\\"}, L"C:\\dir\\"},
      {{L"C:\\my dir\\"}, L"\"C:\\my dir\\\\\""},
      {{L"a\\\\\"b"}, L"\"a\\\\\\\\\\\"b\""},
  };
  for (const auto& c : cases) EXPECT_EQ(QuotedCommandLine(c.Argv), c.Line);
}

// Builds a small tree of programs and points PATH at it with one relative entry, one empty entry
// and one absolute entry in quotes. PATH, PATHEXT and the current folder belong to the whole
// process, so all three are saved and put back.
class FindOnPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quorvel-path-" + std::to_string(::GetCurrentProcessId()));
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "rel");
    for (const char* name : {"bin/sz.exe", "bin/tool.bat", "bin/both.cmd", "rel/rz.exe"})
      std::ofstream(dir_ / name) << "x";
    fs::create_directories(dir_ / "bin" / "folder.exe");
    oldPath_ = Get(L"PATH");
    oldExt_ = Get(L"PATHEXT");
    wchar_t cwd[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, cwd);
    // The tree becomes the current folder, so "rel" really leads to rz.exe; not finding it then
    // shows that the entry was skipped.
    oldCwd_ = cwd;
    ::SetCurrentDirectoryW(dir_.c_str());
    ::SetEnvironmentVariableW(L"PATH", (L"rel;;\"" + (dir_ / "bin").wstring() + L"\"").c_str());
    ::SetEnvironmentVariableW(L"PATHEXT", L".COM;.EXE;.BAT;.CMD");
  }
  void TearDown() override {
    ::SetEnvironmentVariableW(L"PATH", oldPath_.c_str());
    ::SetEnvironmentVariableW(L"PATHEXT", oldExt_.c_str());
    ::SetCurrentDirectoryW(oldCwd_.c_str());
    // Comes after the current folder is restored, since Windows does not remove a folder that a
    // process is standing in.
    fs::remove_all(dir_);
  }
  static std::wstring Get(const wchar_t* name) {
    // Large enough for the longest value an environment variable can have; an unset one gives an
    // empty string.
    wchar_t value[32768];
    const DWORD n = ::GetEnvironmentVariableW(name, value, 32768);
    return std::wstring(value, n);
  }
  fs::path dir_;
  std::wstring oldPath_, oldExt_, oldCwd_;
};

TEST_F(FindOnPathTest, FindsProgramsByPathextInAbsoluteEntriesOnly) {
  const std::string bin = Utf8((dir_ / "bin").wstring());
  // The file system ignores case; PATHEXT's spelling may be the one found.
  const auto same = [](const std::string& found, const fs::path& expected) {
    // The empty result is ruled out first, because equivalent throws for a path that does not
    // exist.
    return !found.empty() && fs::equivalent(fs::path(Utf16(found)), expected);
  };
  EXPECT_TRUE(same(FindOnPath("sz"), dir_ / "bin" / "sz.exe")) << FindOnPath("sz");
  EXPECT_TRUE(same(FindOnPath("sz.exe"), dir_ / "bin" / "sz.exe"));
  EXPECT_TRUE(same(FindOnPath("SZ.EXE"), dir_ / "bin" / "sz.exe"));
  // rfind from position 0 tests the beginning only: the result starts with the folder as it stands
  // in PATH, without the quotes.
  EXPECT_EQ(FindOnPath("sz").rfind(bin + "\\", 0), 0u);
  EXPECT_EQ(FindOnPath("rz"), "");    // only in a relative entry
  EXPECT_EQ(FindOnPath("tool"), "");  // a batch file runs through cmd.exe's own rules
  EXPECT_EQ(FindOnPath("both"), "");
  EXPECT_EQ(FindOnPath("folder"), "");  // a folder named like a program
  // A name with a folder or a drive in it is not looked up along PATH.
  EXPECT_EQ(FindOnPath("bin\\sz"), "");
  EXPECT_EQ(FindOnPath("C:sz"), "");
  EXPECT_EQ(FindOnPath(""), "");
}

}  // namespace
}  // namespace quorvel
