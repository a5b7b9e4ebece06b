// SPDX-License-Identifier: MIT
// Win32ReceiveFolder on real folders: what it moves, what it refuses, and that nothing there is
// replaced.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "os/system_services.h"
#include "os/win32_text.h"
#include "support/win32_test_files.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

using test::Read;
using test::U8;

// Binary mode keeps newline translation away from the bytes, and the temporary stream closes at
// the end of the statement, so no handle is open on the file when the folder is delivered or
// removed.
void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class Win32ReceiveFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The three escaped bytes are an arrow in UTF-8, so each test works under a path outside
    // ASCII; the process id keeps test processes running side by side apart.
    target_ = fs::temp_directory_path() / U8("quorvel-receive-\xe2\x86\x92-" + std::to_string(::GetCurrentProcessId()));
    fs::remove_all(target_);
    fs::create_directories(target_);
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // fail a finished test. This runs before folder_ is destroyed, so its destructor may find its
    // private folder already gone.
    std::error_code ignored;
    fs::remove_all(target_, ignored);
  }
  std::string Target() const {
    const std::u8string u8 = target_.u8string();
    return std::string(u8.begin(), u8.end());
  }
  fs::path Private() const { return fs::path(Utf16(folder_->Path())); }
  // The pointer leads into r.Refused and holds only while the report does; null means no such
  // entry, so callers assert on it before reading Why.
  const RefusedEntry* RefusalOf(const DeliveryReport& r, const std::string& name) const {
    for (const RefusedEntry& e : r.Refused)
      if (e.Name == name) return &e;
    return nullptr;
  }
  fs::path target_;
  std::unique_ptr<ReceiveFolder> folder_ = MakeReceiveFolder();
};

TEST_F(Win32ReceiveFolderTest, PlainFilesMoveByTheirLastNameAndNothingThereIsReplaced) {
  Write(target_ / "taken.txt", "mine");
  ASSERT_TRUE(folder_->Prepare(Target())) << folder_->Error();
  EXPECT_EQ(Private().parent_path(), target_);
  EXPECT_TRUE(fs::is_directory(Private()));
  EXPECT_FALSE(folder_->Prepare(Target()));  // one at a time
  // The length is given because the first byte is zero: without it the string would end there and
  // the file would be empty.
  Write(Private() / U8("\xc3\xbc.bin"), std::string("\0\x01\xff", 3));
  Write(Private() / "taken.txt", "theirs");
  fs::create_directories(Private() / "sub" / "deeper");
  Write(Private() / "sub" / "deeper" / "nested.txt", "deep");

  const DeliveryReport r = folder_->Deliver();
  // The message is built only when the check fails, and then Refused has an entry, so front() is
  // not reached on an empty list.
  EXPECT_TRUE(r.Refused.empty()) << r.Refused.front().Name << ": " << r.Refused.front().Why;
  EXPECT_EQ(r.LeftOver, "");
  ASSERT_EQ(r.Written.size(), 3u);
  EXPECT_EQ(Read(target_ / U8("\xc3\xbc.bin")), std::string("\0\x01\xff", 3));
  EXPECT_EQ(Read(target_ / "taken.txt"), "mine");
  EXPECT_EQ(Read(target_ / "taken.txt.0"), "theirs");
  EXPECT_EQ(Read(target_ / "nested.txt"), "deep");
  // From keeps the path below the private folder, with forward slashes, while Name is the last
  // part alone, under which the file lands directly in the target.
  for (const DeliveredFile& f : r.Written)
    if (f.From == "sub/deeper/nested.txt") EXPECT_EQ(f.Name, "nested.txt");
  EXPECT_FALSE(fs::exists(fs::path(Utf16(folder_->Path()))));
  EXPECT_TRUE(folder_->Deliver().Written.empty());  // once only
}

TEST_F(Win32ReceiveFolderTest, EveryNumberedNameTakenIsRefusedNotOverwritten) {
  ASSERT_TRUE(folder_->Prepare(Target()));
  Write(target_ / "f", "0");
  // With plain "f" this takes 1001 names, "f" and "f.0" to "f.999", so the incoming "f" has none
  // left.
  for (int i = 0; i <= 999; ++i) Write(target_ / ("f." + std::to_string(i)), "0");
  Write(Private() / "f", "new");
  const DeliveryReport r = folder_->Deliver();
  ASSERT_NE(RefusalOf(r, "f"), nullptr);
  EXPECT_EQ(RefusalOf(r, "f")->Why, "its name and all its numbered names are taken");
  EXPECT_EQ(Read(target_ / "f.999"), "0");
  EXPECT_EQ(r.LeftOver, "");
}

TEST_F(Win32ReceiveFolderTest, LinksAreRefusedAndWhatTheyPointAtStaysWhereItIs) {
  // Beside the target and not in it, so TearDown does not reach it: both ways out of the test
  // remove it themselves.
  const fs::path outside = target_.parent_path() / ("quorvel-outside-" + std::to_string(::GetCurrentProcessId()));
  fs::create_directories(outside);
  Write(outside / "secret.txt", "secret");
  ASSERT_TRUE(folder_->Prepare(Target()));
  // A system may say it made a link and make none (wine does): only links that are there count.
  const auto made = [](const fs::path& p) { return ::GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; };
  const bool file = ::CreateSymbolicLinkW((Private() / "link.txt").c_str(), (outside / "secret.txt").c_str(), 0) &&
                    made(Private() / "link.txt");
  const bool dir =
      ::CreateSymbolicLinkW((Private() / "linked").c_str(), outside.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) &&
      made(Private() / "linked");
  if (!file && !dir) {
    fs::remove_all(outside);
    GTEST_SKIP() << "this system makes no symbolic links here";
  }
  const DeliveryReport r = folder_->Deliver();
  if (file) {
    ASSERT_NE(RefusalOf(r, "link.txt"), nullptr);
    EXPECT_EQ(RefusalOf(r, "link.txt")->Why, "a link");
    EXPECT_FALSE(fs::exists(target_ / "link.txt"));
  }
  if (dir) {
    ASSERT_NE(RefusalOf(r, "linked/"), nullptr);
    // Had the linked folder been walked like a real one, secret.txt would have been moved here.
    EXPECT_FALSE(fs::exists(target_ / "secret.txt"));
  }
  EXPECT_TRUE(r.Written.empty());
  EXPECT_EQ(Read(outside / "secret.txt"), "secret");  // removing the folder left the link's target alone
  EXPECT_EQ(r.LeftOver, "");
  fs::remove_all(outside);
}

TEST_F(Win32ReceiveFolderTest, FoldersNestedTooDeepAreRefusedAndRemoved) {
  ASSERT_TRUE(folder_->Prepare(Target()));
  fs::path deep = Private();
  // Ten levels with one file at the bottom give a single refusal, for the folders, and none for
  // the file itself.
  for (int i = 0; i < 10; ++i) deep /= "d";
  fs::create_directories(deep);
  Write(deep / "x", "x");
  const DeliveryReport r = folder_->Deliver();
  ASSERT_EQ(r.Refused.size(), 1u);
  EXPECT_EQ(r.Refused[0].Why, "folders nested too deep");
  EXPECT_TRUE(r.Written.empty());
  EXPECT_EQ(r.LeftOver, "");
}

TEST_F(Win32ReceiveFolderTest, AFolderThatIsNotThereOrIsAFileIsRefused) {
  EXPECT_FALSE(folder_->Prepare(Target() + "\\missing"));
  EXPECT_NE(folder_->Error().find("missing"), std::string::npos);
  Write(target_ / "plain", "x");
  auto other = MakeReceiveFolder();
  EXPECT_FALSE(other->Prepare(Target() + "\\plain"));
  EXPECT_EQ(other->Path(), "");
}

TEST_F(Win32ReceiveFolderTest, AFolderNeverDeliveredGoesWithItsOwner) {
  ASSERT_TRUE(folder_->Prepare(Target()));
  // The path is copied out first, because Private() asks folder_, which is null after the reset.
  const fs::path made = Private();
  Write(made / "partial", "half");
  folder_.reset();
  EXPECT_FALSE(fs::exists(made));
  // An empty target shows that "partial" was neither delivered nor left behind.
  EXPECT_TRUE(fs::is_empty(target_));
}

}  // namespace
}  // namespace quorvel
