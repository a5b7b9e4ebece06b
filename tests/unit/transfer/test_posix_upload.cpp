// SPDX-License-Identifier: MIT
// An upload's file faults that only POSIX files show: a FIFO, a file nobody may read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "support/fakes.h"
#include "support/temp_dir.h"
#include "support/upload_log_fixtures.h"
#include "transfer/upload.h"

namespace quorvel {
namespace {

using test::UploadTest;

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
