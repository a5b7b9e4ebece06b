// SPDX-License-Identifier: MIT
// An upload's file faults that only POSIX files show: a FIFO, a file nobody may read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "support/fakes.h"
#include "support/temp_dir.h"
#include "transfer/upload.h"

namespace quorvel {
namespace {

class UploadTest : public ::testing::Test {
 protected:
  UploadTest() {
    t.St.Online = true;
    t.St.PortHandle = t.Serial.NextHandle;
    Quiet(1000, 1000);
  }
  // Milliseconds since the last reception and since the last accepted escape sequence.
  void Quiet(uint32_t rxMs, uint32_t passMs) {
    t.St.LastRxTick = t.Clock.Now - rxMs;
    t.St.LastPassTick = t.Clock.Now - passMs;
  }
  void CharMode() { t.St.LastPassTick = t.Clock.Now; }
  void LineMode() { t.St.LastPassTick = t.Clock.Now - 5000; }
  void Start(const std::string& text) { StartUpload(t.St, text); }
  void Tick() { PacerTick(t.St); }
  std::vector<std::string> Writes() const { return t.Serial.Writes; }

  test::TestTerminal t;
};

TEST_F(UploadTest, FaultsStartNothingAndShowNothing) {
  test::TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string fifo = dir.Path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string unreadable = dir.Write("locked.txt", "10 A\r\n");
  chmod(unreadable.c_str(), 0);
  const bool asRoot = geteuid() == 0;  // root reads a file whatever its mode

  t.Clipboard.Content = "10 A";
  t.Clipboard.Throws = true;
  EXPECT_TRUE(UploadClipboard(t.St));
  t.Clipboard.Content.reset();
  t.Clipboard.Throws = false;
  EXPECT_TRUE(UploadClipboard(t.St));  // no text on the clipboard
  for (const std::optional<std::string>& choice :
       {std::optional<std::string>(), std::optional<std::string>(dir.Path() + "/missing.txt"),
        std::optional<std::string>(dir.Path()), std::optional<std::string>(fifo),
        std::optional<std::string>(asRoot ? dir.Path() : unreadable)}) {
    t.Dialogs.Files.push_back(choice);
    EXPECT_TRUE(UploadFile(t.St)) << choice.value_or("cancel");
  }
  EXPECT_EQ(t.St.UploadPos, 0);
  EXPECT_TRUE(t.St.UploadText.empty());
  EXPECT_TRUE(t.Dialogs.Messages.empty());
}

}  // namespace
}  // namespace quorvel
