// SPDX-License-Identifier: MIT
// A ZMODEM send the board starts by itself ("sz" on the far side of a pseudo-terminal), with the
// setting on: the real window receives into the settings' folder, shows it in the transfer
// window, and never replaces a file the folder has.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "io/serial/posix_serial.h"
#include "os/posix_child_process.h"
#include "os/posix_text_file.h"
#include "support/lrzsz_peer.h"
#include "support/pty_pair.h"
#include "support/ui_fixture.h"
#include "ui/transfer_window.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

class ZmodemAutostart : public ::testing::Test {
 protected:
  void SetUp() override {
    if (FindOnPath("rz").empty() || FindOnPath("sz").empty()) GTEST_SKIP() << "lrzsz is not installed";
    dir_ = fs::temp_directory_path() / ("quorvel-zauto-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "mine");
    fs::create_directories(dir_ / "board");
    ASSERT_FALSE(pty_.Path.empty());
    form1_ = std::make_unique<TForm1>(form2_, PlatformBundle{nullptr, &sound_, &serial_, &files_, &dialogs_, nullptr});
    form1_->show();
    ASSERT_TRUE(test::WaitExposed(form1_.get()));
  }
  void TearDown() override {
    board_.reset();
    form1_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  // The event loop as the program runs it, until done holds or ms have passed.
  template <class Done>
  static bool RunUntil(int ms, Done done) {
    QEventLoop loop;
    QTimer look;
    QDeadlineTimer deadline(ms);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
      if (done() || deadline.hasExpired()) loop.quit();
    });
    look.start(10);
    if (!done()) loop.exec();
    return done();
  }

  fs::path dir_;
  test::PtyPair pty_;
  test::FakeSound sound_;
  PosixSerial serial_;
  PosixTextFileFactory files_;
  test::FakeDialogs dialogs_;
  TForm2 form2_;
  std::unique_ptr<TForm1> form1_;
  std::unique_ptr<test::ShellPeer> board_;
};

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
  form1_->ConnectPortSpec(pty_.Path + ":115200");
  ASSERT_TRUE(form1_->State().Online);
  board_ = std::make_unique<test::ShellPeer>(pty_.Master, dir_ / "board", "sz log.bin keep.txt; sleep 30",
                                             test::PeerLine::Drained);
  ASSERT_TRUE(board_->Started());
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
