// SPDX-License-Identifier: MIT
// Binary transfers through the real window, the real serial layer and lrzsz on both sides: the
// peer's rx/rb/rz or sx/sb/sz run on the far side of a pseudo-terminal, raw as a board's line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>
#include <filesystem>

#include "support/lrzsz_window.h"
#include "ui/transfer_window.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class BinaryTransferWindow : public test::LrzszWindowTest {
 protected:
  BinaryTransferWindow() : LrzszWindowTest("peer") {}

  void SetUp() override {
    LrzszWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(Connect());
    dialogs_.Files.push_back((dir_ / "log.txt").string());
    form1_->SpeedButton2Click();
    ASSERT_TRUE(St().Logging);
    form1_->FormKeyUp('X', false, true);  // Alt+X
    window_ = form1_->Transfer();
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(window_->isVisible());
  }
  TerminalState& St() { return form1_->State(); }

  void Choose(TransferDirection d, TransferProtocol p, const fs::path& path) {
    (d == TransferDirection::Send ? window_->SendChoice : window_->ReceiveChoice)->setChecked(true);
    window_->ProtocolChoice->setCurrentIndex(static_cast<int>(p));
    window_->PathEdit->setText(QString::fromStdString(path.string()));
  }

  // Runs the event loop until the transfer ends, noting the longest pause of the loop and
  // whether the progress bar moved while it ran.
  bool RunToEnd(int ms) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.elapsed();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(2);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      const qint64 now = clock.elapsed();
      longestGapMs_ = std::max(longestGapMs_, now - last);
      last = now;
      // The figures are up while it runs (a fast transfer may end before the bar moves).
      if (window_->Running() && !window_->Figures->text().isEmpty()) figuresSeen_ = true;
      if (window_->Running() && window_->Progress->value() > 0) progressSeen_ = true;
    });
    probe.start();
    // A loop of our own: QTest::qWaitFor sleeps between its looks, which would be the pause
    // measured here.
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      if (!window_->Running() || clock.elapsed() > ms) loop.quit();
    });
    look.start(5);
    loop.exec();
    probe.stop();
    ranMs_ = clock.elapsed();
    return !window_->Running();
  }

  bool WaitFile(const fs::path& p, const std::string& want, int ms) {
    return QTest::qWaitFor([&] { return fs::exists(p) && ReadFile(p) == want; }, ms);
  }

  TransferWindow* window_ = nullptr;
  qint64 longestGapMs_ = 0;
  bool progressSeen_ = false;
  bool figuresSeen_ = false;
  qint64 ranMs_ = 0;
};

using Case = test::LrzszCase;

class EachProtocol : public BinaryTransferWindow, public ::testing::WithParamInterface<Case> {};

// The peer prints a line once its side has ended: the screen and the log carry on from there.
TEST_P(EachProtocol, AMebibyteArrivesWholeAndTheLogStaysClean) {
  const Case c = GetParam();
  const bool send = c.Direction == TransferDirection::Send;
  const fs::path source = (send ? dir_ / "mine" : dir_ / "peer") / "data.bin";
  WriteFile(source, RandomBytes(1 << 20, 7));
  const fs::path target = (send ? dir_ / "peer" : dir_ / "mine") / "data.bin";
  const bool namedTarget = !send && c.Protocol != TransferProtocol::Ymodem && c.Protocol != TransferProtocol::Zmodem;
  Choose(c.Direction, c.Protocol, send ? source : (namedTarget ? target : dir_ / "mine"));
  ASSERT_TRUE(window_->StartTransfer()) << window_->Message->text().toStdString();
  ASSERT_NO_FATAL_FAILURE(
      StartPeer(std::string(c.BoardCommand) + "; sleep 1.5; printf 'after\\r\\n'; sleep 30", test::PeerLine::Drained));
  const bool ymodemSend = send && c.Protocol == TransferProtocol::Ymodem;
  // XMODEM waits for an answer to every block: its pace is lrzsz's and the machine's.
  const bool ended = RunToEnd(ymodemSend ? 20000 : 150000);
  if (!ended && ymodemSend && ReadFile(target) == ReadFile(source)) {
    // lrzsz's sb can miss rb's answer to the empty block that ends a YMODEM batch on a
    // pseudo-terminal (no line delay), and then waits out its own time-outs, directly as
    // through Quorvel; the file is whole. The cancel is what a user does then.
    window_->CancelTransfer();
    ASSERT_TRUE(RunToEnd(1000));
    EXPECT_EQ(window_->LastState(), TransferState::Cancelled);
    return;
  }
  ASSERT_TRUE(ended) << window_->Message->text().toStdString();
  EXPECT_EQ(window_->LastState(), TransferState::Done) << window_->Message->text().toStdString();
  EXPECT_TRUE(WaitFile(target, ReadFile(source), 10000)) << "the file differs or is missing";
  EXPECT_TRUE(figuresSeen_) << "no progress shown while the transfer ran";
  // A transfer long enough to watch moves the bar (XMODEM to us names no size: a busy bar).
  if (ranMs_ > 300 && !namedTarget) {
    EXPECT_TRUE(progressSeen_) << "the bar stood still for " << ranMs_ << " ms";
  }
  EXPECT_EQ(window_->Progress->value(), window_->Progress->maximum());
  // The window's pauses are a speed figure (the bench reports it); here it is only recorded,
  // so a loaded machine cannot fail the test.
  RecordProperty("longest_event_loop_gap_ms", static_cast<int>(longestGapMs_));
  // What the peer says after the transfer reaches the screen and the log, and nothing before it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return St().Screen.RowText(1).starts_with("after"); }, 5000))
      << St().Screen.RowText(1);
  form1_->SpeedButton2Click();  // closes the log, flushing it
  const std::string log = ReadFile(dir_ / "log.txt");
  EXPECT_EQ(log.find("after"), log.size() - 7) << "log: " << log.size() << " bytes";
  EXPECT_LT(log.size(), 32u) << "the log holds bytes of the transfer";
}

INSTANTIATE_TEST_SUITE_P(Lrzsz, EachProtocol, ::testing::ValuesIn(test::LrzszEachWay), test::LrzszCaseName);

// Cancel mid-way: the peer's receiver hears it and ends, the window is back on the terminal at
// once, and a key typed then reaches the peer.
TEST_F(BinaryTransferWindow, CancelStopsThePeerAndGivesTheLineBack) {
  const fs::path source = dir_ / "mine" / "big.bin";
  WriteFile(source, RandomBytes(64 << 20, 9));
  Choose(TransferDirection::Send, TransferProtocol::Zmodem, source);
  ASSERT_TRUE(window_->StartTransfer());
  peer_ = std::make_unique<test::ShellPeer>(pty_.Master, dir_ / "peer", "rz; echo $? > status; cat > keys.bin");
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Progress->value() > 0; }, 20000)) << "no progress";
  ASSERT_TRUE(window_->Running());
  QElapsedTimer sinceCancel;
  sinceCancel.start();
  QTest::keyClick(window_, Qt::Key_Z, Qt::AltModifier);
  // The child has half a second to send its cancel and end before it is killed; the line is
  // given back at the next look after that.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->Running(); }, 5000)) << "still running";
  RecordProperty("cancel_to_terminal_ms", static_cast<int>(sinceCancel.elapsed()));
  EXPECT_EQ(window_->LastState(), TransferState::Cancelled);
  EXPECT_EQ(St().RxDivert, nullptr);
  const fs::path status = dir_ / "peer" / "status";
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(status) && !ReadFile(status).empty(); }, 15000))
      << "the peer's rz did not end: it never saw the cancel";
  EXPECT_NE(ReadFile(status), "0\n") << "the peer's rz ended as if the file had arrived";
  EXPECT_LT(fs::exists(dir_ / "peer" / "big.bin") ? fs::file_size(dir_ / "peer" / "big.bin") : 0, 64u << 20);
  QTest::qWait(200);
  form1_->activateWindow();
  form1_->FormKeyPress('k');
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return ReadFile(dir_ / "peer" / "keys.bin").find('k') != std::string::npos; }, 5000))
      << "the key typed after the cancel did not reach the peer";
}

// Where lrzsz is missing the window names the package and starts nothing.
TEST_F(BinaryTransferWindow, WithoutLrzszTheWindowNamesThePackage) {
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  fs::create_directories(dir_ / "empty");
  ::setenv("PATH", (dir_ / "empty").c_str(), 1);
  window_->Open();
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_FALSE(window_->LrzszFound());
  EXPECT_NE(window_->Message->text().indexOf("lrzsz"), -1) << window_->Message->text().toStdString();
  EXPECT_FALSE(window_->StartButton->isEnabled());
  EXPECT_EQ(St().RxDivert, nullptr);
}

}  // namespace
}  // namespace quorvel
