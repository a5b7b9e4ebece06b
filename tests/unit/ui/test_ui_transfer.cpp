// SPDX-License-Identifier: MIT
// The main window's side of binary transfers: Alt+X opens the window, keys stay home while a
// transfer holds the line, and an upload waits for it.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "platform/receive_divert.h"
#include "support/ui_fixture.h"
#include "transfer/upload.h"
#include "ui/transfer_window.h"

namespace quorvel::test {
namespace {

using TransferKeys = UiTest;

// Stands for a running transfer: it holds the line and takes what arrives.
struct HeldLine final : ReceiveDivert {
  std::string Taken;
  bool Wants() const override { return true; }
  void Take(std::string_view bytes) override { Taken.append(bytes); }
};

TEST_F(TransferKeys, AltXOpensTheTransferWindow) {
  EXPECT_EQ(Form1->Transfer(), nullptr);
  Type(Qt::Key_X, Qt::AltModifier);
  ASSERT_NE(Form1->Transfer(), nullptr);
  EXPECT_TRUE(Form1->Transfer()->isVisible());
  EXPECT_EQ(St().RxDivert, nullptr) << "opening the window starts nothing";
  Form1->Transfer()->close();
  Type(Qt::Key_X, Qt::AltModifier);
  EXPECT_TRUE(Form1->Transfer()->isVisible()) << "Alt+X shows it again";
}

TEST_F(TransferKeys, WhileATransferHoldsTheLineKeysAndTheUploadWait) {
  GoOnline();
  HeldLine held;
  St().RxDivert = &held;
  Type(Qt::Key_A, Qt::NoModifier, "a");
  Type(Qt::Key_Up);
  Type(Qt::Key_F5);
  StartUpload(St(), "10 PRINT\r");
  for (int i = 0; i < 5; ++i) Win().Tick(Timer::Pacer);
  EXPECT_EQ(Serial.Written, "") << "sent into a running transfer";
  EXPECT_EQ(Row(1), std::string(80, ' ')) << "shown locally instead";
  Serial.Incoming = {"\x1b[2Jbinary", ""};
  Win().Tick(Timer::Pump);
  EXPECT_EQ(held.Taken, "\x1b[2Jbinary");
  EXPECT_EQ(St().CommandCount, 0);
  St().RxDivert = nullptr;
  Clock.Now += 1000;
  Win().Tick(Timer::Pacer);
  EXPECT_EQ(Serial.Written, "10 PRINT\r") << "the upload goes on after the transfer";
  CancelUpload(St());
  Type(Qt::Key_B, Qt::NoModifier, "b");
  EXPECT_EQ(Serial.Written, "10 PRINT\rb");
}

TEST_F(TransferKeys, StartingNeedsAConnectionAndNoUpload) {
  Type(Qt::Key_X, Qt::AltModifier);
  TransferWindow& w = *Form1->Transfer();
  if (!w.LrzszFound()) GTEST_SKIP() << "lrzsz is not installed";
  EXPECT_FALSE(w.StartTransfer());
  EXPECT_NE(w.Message->text().indexOf("Not connected"), -1) << w.Message->text().toStdString();
  GoOnline();
  StartUpload(St(), "10 PRINT\r");
  EXPECT_FALSE(w.StartTransfer());
  EXPECT_NE(w.Message->text().indexOf("upload"), -1) << w.Message->text().toStdString();
  EXPECT_EQ(St().RxDivert, nullptr);
}

// XMODEM names no file: the one to write is the user's, and a typed name never replaces one.
TEST_F(TransferKeys, AnExistingFileIsReplacedOnlyWhenTheSaveDialogSaidSo) {
  Type(Qt::Key_X, Qt::AltModifier);
  TransferWindow& w = *Form1->Transfer();
  if (!w.LrzszFound()) GTEST_SKIP() << "lrzsz is not installed";
  GoOnline();
  const std::string existing = std::string(QUORVEL_SOURCE_DIR) + "/README.md";
  w.ReceiveChoice->setChecked(true);
  w.ProtocolChoice->setCurrentIndex(static_cast<int>(TransferProtocol::XmodemCrc));
  w.PathEdit->setText(QString::fromStdString(existing));
  EXPECT_FALSE(w.StartTransfer());
  EXPECT_NE(w.Message->text().indexOf("exists"), -1) << w.Message->text().toStdString();
  EXPECT_EQ(St().RxDivert, nullptr);
}

}  // namespace
}  // namespace quorvel::test
