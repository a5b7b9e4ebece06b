// SPDX-License-Identifier: MIT
// PosixReceiveFolder on real folders: what the private folder is, and which of what a receiving
// program wrote there reaches the chosen folder, under which name and with which bits.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "os/posix_receive_folder.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened reads as an empty string, so comparing against
// non-empty contents also proves that the file is there. Links are followed.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The unnamed stream closes at the end of its statement, so the bytes are written before chmod
// runs. Setting the mode afterwards gives exactly the bits asked for, whatever the umask,
// including the set-user-ID bit that one test needs.
void Write(const fs::path& p, const std::string& bytes, mode_t mode = 0644) {
  std::ofstream(p, std::ios::binary) << bytes;
  ::chmod(p.c_str(), mode);
}

// lstat looks at the entry itself, so a link is not mistaken for its target. The mask 07777 keeps
// the set-ID and sticky bits as well as the permissions; an entry that cannot be examined gives 0.
mode_t Mode(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Each test gets its own temporary tree with a prepared private folder: files written to staged_
// stand for what the receiving program leaves, and Deliver should bring them to target_.
class ReceiveFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toStdString();
    target_ = root_ / "chosen";
    fs::create_directories(target_);
    // A fatal failure in SetUp keeps the test body from running, so the tests may rely on a valid
    // staged_.
    ASSERT_TRUE(folder_.Prepare(target_.string())) << folder_.Error();
    staged_ = folder_.Path();
  }
  // The names in the chosen folder (the private folder's own included while it is there).
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(target_)) names.push_back(e.path().filename().string());
    // directory_iterator promises no order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Declared before folder_ and so destroyed after it: the private folder's cleanup still finds
  // the temporary tree in place.
  QTemporaryDir dir_;
  fs::path root_, target_, staged_;
  PosixReceiveFolder folder_;
};

TEST_F(ReceiveFolderTest, TheFolderIsFreshPrivateAndInsideTheChosenOne) {
  EXPECT_EQ(fs::path(staged_).parent_path(), target_);
  EXPECT_EQ(Mode(staged_), 0700u);
  EXPECT_TRUE(fs::is_empty(staged_));
  PosixReceiveFolder second;
  ASSERT_TRUE(second.Prepare(target_.string()));
  EXPECT_NE(second.Path(), folder_.Path()) << "two receives share a folder";
}

// Each file as a receiving program may leave it, and what the user's folder gets of it.
TEST_F(ReceiveFolderTest, OnlyPlainFilesArriveByTheirLastNameWithoutExecuteBits) {
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  Write(outside / "secret", "outside");
  Write(staged_ / "ls", "elf", 0755);
  Write(staged_ / "suid", "s", 04755);
  // Has no execute bit to lose, so it must keep 0640; a fixed mode given to every file would show
  // here.
  Write(staged_ / "notes.txt", "notes", 0640);
  fs::create_directories(staged_ / "bin");
  Write(staged_ / "bin" / "sh", "shell", 0755);
  fs::create_symlink(outside / "secret", staged_ / "link");
  fs::create_symlink(outside, staged_ / "out");
  // Opening a fifo for reading normally blocks until a writer comes, so a delivery that opened
  // this entry like a file could hang.
  ASSERT_EQ(::mkfifo((staged_ / "fifo").c_str(), 0644), 0);
  const DeliveryReport report = folder_.Deliver();

  // The exact listing also shows that neither the private folder nor "bin" remains here: "sh"
  // arrives without its folder.
  EXPECT_EQ(Listing(), (std::vector<std::string>{"ls", "notes.txt", "sh", "suid"}));
  const struct {
    const char* Name;
    const char* Bytes;
    // The bits expected after delivery: 04755 loses set-user-ID and its three execute bits and
    // becomes 0644.
    mode_t Mode;
  } arrived[] = {{"ls", "elf", 0644}, {"suid", "s", 0644}, {"notes.txt", "notes", 0640}, {"sh", "shell", 0644}};
  for (const auto& a : arrived) {
    EXPECT_EQ(Read(target_ / a.Name), a.Bytes) << a.Name;
    EXPECT_EQ(Mode(target_ / a.Name), a.Mode) << a.Name;
  }
  ASSERT_EQ(report.Written.size(), 4u);
  for (const DeliveredFile& f : report.Written) {
    EXPECT_EQ(f.Size, static_cast<int64_t>(Read(target_ / f.Name).size())) << f.Name;
    if (f.Name == "sh") {
      EXPECT_EQ(f.From, "bin/sh");
    }
  }
  std::vector<std::string> refused;
  for (const RefusedEntry& e : report.Refused) refused.push_back(e.Name);
  std::sort(refused.begin(), refused.end());
  // The link to a folder is refused as one entry and not walked into; otherwise "secret" would
  // have arrived.
  EXPECT_EQ(refused, (std::vector<std::string>{"fifo", "link", "out"}));
  EXPECT_EQ(Read(outside / "secret"), "outside");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), {}), 1);
  EXPECT_TRUE(report.LeftOver.empty()) << report.LeftOver;
  EXPECT_FALSE(fs::exists(staged_)) << "the private folder stayed";
}

// What is there stays as it is, a link included (never written through): the newcomer is numbered.
TEST_F(ReceiveFolderTest, ANameTakenInTheChosenFolderIsKeptAndTheNewFileNumbered) {
  const fs::path outside = root_ / "elsewhere";
  Write(target_ / "data.bin", "old");
  // With both the plain name and number 0 taken, the newcomer has to go on to "data.bin.1".
  Write(target_ / "data.bin.0", "older");
  fs::create_symlink(outside, target_ / "dangling");  // points at nothing yet
  Write(staged_ / "data.bin", "new");
  Write(staged_ / "dangling", "through");
  const DeliveryReport report = folder_.Deliver();
  EXPECT_EQ(Read(target_ / "data.bin"), "old");
  EXPECT_EQ(Read(target_ / "data.bin.0"), "older");
  EXPECT_EQ(Read(target_ / "data.bin.1"), "new");
  EXPECT_EQ(Read(target_ / "dangling.0"), "through");
  EXPECT_FALSE(fs::exists(outside)) << "written through a link";
  EXPECT_TRUE(fs::is_symlink(target_ / "dangling"));
  EXPECT_EQ(report.Written.size(), 2u);
  EXPECT_TRUE(report.Refused.empty());
}

TEST_F(ReceiveFolderTest, WhenEveryNumberedNameIsTakenTheFileIsRefused) {
  Write(target_ / "f", "old");
  // With "f" itself this takes 1001 names, "f" and "f.0" to "f.999", so no number is left to try.
  for (int i = 0; i <= 999; ++i) Write(target_ / ("f." + std::to_string(i)), "old");
  Write(staged_ / "f", "new");
  const DeliveryReport report = folder_.Deliver();
  EXPECT_TRUE(report.Written.empty());
  ASSERT_EQ(report.Refused.size(), 1u);
  EXPECT_EQ(report.Refused[0].Name, "f");
  EXPECT_EQ(Read(target_ / "f.999"), "old");
  EXPECT_FALSE(fs::exists(staged_));
}

TEST_F(ReceiveFolderTest, DeliverIsOnceAndAnUndeliveredFolderIsRemoved) {
  Write(staged_ / "a", "a");
  EXPECT_EQ(folder_.Deliver().Written.size(), 1u);
  EXPECT_TRUE(folder_.Deliver().Written.empty());
  std::string path;
  {
    // Leaves its scope without Deliver, so its destructor alone has to remove the folder and the
    // file in it.
    PosixReceiveFolder dropped;
    ASSERT_TRUE(dropped.Prepare(target_.string()));
    path = dropped.Path();
    Write(fs::path(path) / "b", "b");
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(Listing(), (std::vector<std::string>{"a"}));
}

TEST(ReceiveFolderPrepare, AMissingFolderIsRefusedWithItsReason) {
  QTemporaryDir dir;
  PosixReceiveFolder folder;
  const std::string missing = dir.filePath("missing").toStdString();
  EXPECT_FALSE(folder.Prepare(missing));
  EXPECT_NE(folder.Error().find(missing), std::string::npos) << folder.Error();
  EXPECT_TRUE(folder.Path().empty());
  EXPECT_TRUE(folder.Deliver().Written.empty());
}

}  // namespace
}  // namespace quorvel
