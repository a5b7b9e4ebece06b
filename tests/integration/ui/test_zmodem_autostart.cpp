// SPDX-License-Identifier: MIT
// A ZMODEM send the board starts by itself ("sz" on the far side of a pseudo-terminal), with the
// setting on: the real window receives into the settings' folder, shows it in the transfer
// window, and never replaces a file the folder has.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <filesystem>

#include "support/lrzsz_window.h"
#include "ui/transfer_window.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class ZmodemAutostart : public test::LrzszWindowTest {};

TEST_F(ZmodemAutostart, TheBoardsSendArrivesInTheFolderAndReplacesNothing) {
  const fs::path mine = dir_ / "mine";
  form1_->ChangeSettings([&](UserSettings& s) {
    s.ZmodemAutostart = true;
    s.ZmodemFolder = mine.string();
  });
  std::string data(40000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131) >> 3);
  WriteFile(dir_ / "board" / "log.bin", data);
  WriteFile(dir_ / "board" / "keep.txt", "the board's");
  WriteFile(mine / "keep.txt", "the user's");
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_NO_FATAL_FAILURE(StartPeer("sz log.bin keep.txt; sleep 30", test::PeerLine::Drained));
  // A small batch may be over before the loop looks: the window's last state tells it ran.
  ASSERT_TRUE(RunUntil(20000,
                       [&] {
                         return form1_->Transfer() != nullptr &&
                                (form1_->Transfer()->Running() ||
                                 form1_->Transfer()->LastState() != TransferState::Idle);
                       }))
      << "no transfer started by itself: "
      << (form1_->Transfer() ? form1_->Transfer()->Message->text().toStdString() : std::string("no window")) << " / "
      << QByteArray::fromStdString(form1_->State().RxRecent).toHex().toStdString();
  TransferWindow& w = *form1_->Transfer();
  EXPECT_TRUE(w.isVisible()) << "the transfer window shows it";
  ASSERT_TRUE(RunUntil(60000, [&] { return !w.Running(); })) << w.Message->text().toStdString();
  EXPECT_EQ(w.LastState(), TransferState::Done) << w.Message->text().toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return ReadFile(mine / "log.bin") == data; }, 5000));
  EXPECT_EQ(ReadFile(mine / "keep.txt"), "the user's") << "a file of the folder was replaced";
  EXPECT_EQ(ReadFile(mine / "keep.txt.0"), "the board's");
  EXPECT_NE(w.Message->text().indexOf("log.bin"), -1) << w.Message->text().toStdString();
}

}  // namespace
}  // namespace quorvel
