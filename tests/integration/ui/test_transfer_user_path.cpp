// SPDX-License-Identifier: MIT
// The transfer window as a user drives it: Alt+X on the real window, the direction, protocol
// and file chosen by clicks and keys, Start clicked, with lrzsz as the board on the far side of
// a pseudo-terminal; the result is looked for on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>

#include "support/lrzsz_window.h"
#include "ui/transfer_window.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Whole KiB, so that XMODEM's padding adds nothing. QUORVEL_TRANSFER_KIB sets another size, for
// trying the controls' path with the large files users send.
size_t FileSize() {
  const QByteArray kib = qgetenv("QUORVEL_TRANSFER_KIB");
  bool ok = false;
  const unsigned long n = kib.toULong(&ok);
  return (ok && n > 0 ? n : 64) * 1024;
}

mode_t Mode(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class TransferUserPath : public test::LrzszWindowTest {
 protected:
  void SetUp() override {
    LrzszWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(Connect());
  }

  // Alt+X as the keyboard gives it to the main window, and the window it opens.
  TransferWindow& AltX() {
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent key(type, Qt::Key_X, Qt::AltModifier);
      QApplication::sendEvent(form1_.get(), &key);
      QCoreApplication::sendPostedEvents(form1_.get(), QEvent::MetaCall);
    }
    EXPECT_NE(form1_->Transfer(), nullptr);
    return *form1_->Transfer();
  }

  // What the user sees: which of the controls can be used.
  static std::string Usable(const TransferWindow& w) {
    std::string s;
    for (QWidget* c : {static_cast<QWidget*>(w.SendChoice), static_cast<QWidget*>(w.ReceiveChoice),
                       static_cast<QWidget*>(w.ProtocolChoice), static_cast<QWidget*>(w.PathEdit),
                       static_cast<QWidget*>(w.ChooseButton), static_cast<QWidget*>(w.StartButton),
                       static_cast<QWidget*>(w.CancelButton)})
      s += c->isEnabled() ? '1' : '0';
    return s;
  }

  // The direction clicked, the protocol picked from the list by the arrow keys, the path typed.
  static void Choose(TransferWindow& w, TransferDirection d, TransferProtocol p, const fs::path& path) {
    ASSERT_TRUE(test::WaitExposed(&w));
    QTest::mouseClick(d == TransferDirection::Send ? w.SendChoice : w.ReceiveChoice, Qt::LeftButton);
    w.ProtocolChoice->setFocus();
    QTest::keyClick(w.ProtocolChoice, Qt::Key_Home);
    for (int i = 0; i < static_cast<int>(p); ++i) QTest::keyClick(w.ProtocolChoice, Qt::Key_Down);
    QTest::mouseClick(w.PathEdit, Qt::LeftButton);
    QTest::keyClick(w.PathEdit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w.PathEdit, QString::fromStdString(path.string()));
    ASSERT_EQ(w.ProtocolChoice->currentIndex(), static_cast<int>(p));
    ASSERT_EQ(w.PathEdit->text().toStdString(), path.string());
  }

  // Start clicked, then the board's own program started, as the user types its command.
  void Start(TransferWindow& w, const std::string& boardCommand) {
    QTest::mouseClick(w.StartButton, Qt::LeftButton);
    ASSERT_TRUE(w.Running()) << w.Message->text().toStdString();
    EXPECT_EQ(Usable(w), "0000001") << "only Cancel while it runs";
    StartPeer(boardCommand + "; sleep 30", test::PeerLine::Drained);
  }

  // The event loop until the transfer ends, at most ms.
  static bool Ends(TransferWindow& w, int ms) {
    return RunUntil(ms, [&] { return !w.Running(); });
  }
};

using Case = test::LrzszCase;

class EachProtocolByTheControls : public TransferUserPath, public ::testing::WithParamInterface<Case> {};

TEST_P(EachProtocolByTheControls, TheFileArrivesWholeAndTheWindowIsReadyAgain) {
  const Case c = GetParam();
  const bool send = c.Direction == TransferDirection::Send;
  const std::string bytes = RandomBytes(FileSize(), 11);
  const fs::path source = (send ? dir_ / "mine" : dir_ / "board") / "data.bin";
  WriteFile(source, bytes);
  const fs::path target = (send ? dir_ / "board" : dir_ / "mine") / "data.bin";
  const bool named = c.Protocol == TransferProtocol::Ymodem || c.Protocol == TransferProtocol::Zmodem;
  TransferWindow& w = AltX();
  ASSERT_TRUE(w.isVisible());
  EXPECT_EQ(Usable(w), "1111110") << "the window as it first opens";
  Choose(w, c.Direction, c.Protocol, send ? source : (named ? dir_ / "mine" : target));
  Start(w, c.BoardCommand);
  ASSERT_TRUE(Ends(w, 60000)) << "still running: " << w.Message->text().toStdString();
  EXPECT_EQ(w.LastState(), TransferState::Done) << w.Message->text().toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return ReadFile(target) == bytes; }, 5000)) << "the file differs or is missing";
  EXPECT_EQ(Usable(w), "1111110") << "the window after the transfer";
  if (!send) {
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "mine"), {}), 1) << "more than the file in the folder";
    if (named) {
      EXPECT_NE(w.Message->text().indexOf("data.bin"), -1) << w.Message->text().toStdString();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lrzsz, EachProtocolByTheControls,
    ::testing::Values(Case{TransferDirection::Send, TransferProtocol::XmodemChecksum, "rx data.bin", "SendXmodem"},
                      Case{TransferDirection::Send, TransferProtocol::XmodemCrc, "rx -c data.bin", "SendXmodemCrc"},
                      Case{TransferDirection::Send, TransferProtocol::Xmodem1K, "rx -c data.bin", "SendXmodem1K"},
                      Case{TransferDirection::Send, TransferProtocol::Ymodem, "rb", "SendYmodem"},
                      Case{TransferDirection::Send, TransferProtocol::Zmodem, "rz", "SendZmodem"},
                      Case{TransferDirection::Receive, TransferProtocol::XmodemChecksum, "sx data.bin",
                           "ReceiveXmodem"},
                      Case{TransferDirection::Receive, TransferProtocol::XmodemCrc, "sx data.bin", "ReceiveXmodemCrc"},
                      Case{TransferDirection::Receive, TransferProtocol::Xmodem1K, "sx -k data.bin", "ReceiveXmodem1K"},
                      Case{TransferDirection::Receive, TransferProtocol::Ymodem, "sb -k data.bin", "ReceiveYmodem"},
                      Case{TransferDirection::Receive, TransferProtocol::Zmodem, "sz data.bin", "ReceiveZmodem"}),
    test::LrzszCaseName);

struct Batch {
  TransferProtocol Protocol;
  const char* Sender;  // sends full names
  // YMODEM cannot skip a file: the receiver that cannot write one ends the batch there.
  bool EndsAtTheFirstSkip;
  const char* Name;
};

void PrintTo(const Batch& b, std::ostream* os) { *os << b.Name; }

class HostileNames : public TransferUserPath, public ::testing::WithParamInterface<Batch> {};

// The board names an executable, a file under a folder of the user's, a file through a link in
// the user's folder and a file the user has: only plain files arrive, none executable, nothing
// outside, nothing replaced, and the window says what was and was not written.
TEST_P(HostileNames, OnlyPlainFilesArriveInTheChosenFolder) {
  const Batch b = GetParam();
  const fs::path mine = dir_ / "mine", board = dir_ / "board", outside = dir_ / "outside";
  fs::create_directories(mine / "bin");
  fs::create_directories(outside);
  fs::create_symlink(outside, mine / "out");
  WriteFile(mine / "keep.txt", "the user's");
  fs::create_directories(board / "bin");
  fs::create_directories(board / "out");
  WriteFile(board / "bin" / "ls", "#!/bin/sh\necho bin\n", 0755);
  WriteFile(board / "out" / "x", "through the link\n");
  WriteFile(board / "tool", "#!/bin/sh\necho tool\n", 0755);
  WriteFile(board / "keep.txt", "the board's");
  TransferWindow& w = AltX();
  Choose(w, TransferDirection::Receive, b.Protocol, mine);
  Start(w, std::string(b.Sender) + " tool keep.txt bin/ls out/x");
  ASSERT_TRUE(Ends(w, 30000)) << "still running: " << w.Message->text().toStdString();
  const std::string message = w.Message->text().toStdString();
  EXPECT_FALSE(fs::exists(mine / "bin" / "ls")) << "written under a folder of the user's";
  EXPECT_TRUE(fs::is_empty(outside)) << "written through the link";
  EXPECT_EQ(ReadFile(mine / "tool"), "#!/bin/sh\necho tool\n");
  EXPECT_EQ(Mode(mine / "tool") & 0111, 0u) << "arrived executable";
  EXPECT_EQ(ReadFile(mine / "keep.txt"), "the user's");
  EXPECT_EQ(ReadFile(mine / "keep.txt.0"), "the board's");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(mine)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"bin", "keep.txt", "keep.txt.0", "out", "tool"}));
  for (const char* shown : {"tool", "keep.txt as keep.txt.0", "Not written", "bin/ls", "out/x"}) {
    if (b.EndsAtTheFirstSkip && shown == std::string_view("out/x")) continue;
    EXPECT_NE(message.find(shown), std::string::npos) << shown << " in: " << message;
  }
  RecordProperty("message", message);
}

INSTANTIATE_TEST_SUITE_P(Lrzsz, HostileNames,
                         ::testing::Values(Batch{TransferProtocol::Zmodem, "sz -f", false, "Zmodem"},
                                           Batch{TransferProtocol::Ymodem, "sb -f", true, "Ymodem"}),
                         [](const ::testing::TestParamInfo<Batch>& info) { return std::string(info.param.Name); });

// rz skips a name it cannot write and still ends well: the window says nothing was written,
// not that a transfer completed.
TEST_F(TransferUserPath, ANameThatIsSkippedIsNotReportedAsWritten) {
  fs::create_directories(dir_ / "board" / "gone");
  WriteFile(dir_ / "board" / "gone" / "f", std::string(104, 'f'));
  TransferWindow& w = AltX();
  Choose(w, TransferDirection::Receive, TransferProtocol::Zmodem, dir_ / "mine");
  Start(w, "sz -f gone/f");
  ASSERT_TRUE(Ends(w, 30000)) << "still running: " << w.Message->text().toStdString();
  const std::string message = w.Message->text().toStdString();
  EXPECT_TRUE(fs::is_empty(dir_ / "mine"));
  EXPECT_EQ(message.find("complete"), std::string::npos) << message;
  EXPECT_NE(message.find("Nothing was written"), std::string::npos) << message;
  EXPECT_NE(message.find("gone/f"), std::string::npos) << message;
  RecordProperty("message", message);
}

}  // namespace
}  // namespace quorvel
