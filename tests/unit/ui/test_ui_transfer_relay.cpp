// SPDX-License-Identifier: MIT
// The relay of the transfer window as the event loop drives it, with both windows shown: each
// hop's bytes move in the turn its descriptor became readable, never at a timer's next step,
// and the progress is drawn once a tick however many blocks go by.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTemporaryDir>
#include <fstream>

#include "support/ui_fixture.h"
#include "support/watched_descriptor.h"
#include "ui/transfer_window.h"

namespace quorvel::test {
namespace {

// lrzsz's side: its output announced on a real descriptor, what it takes kept.
class PipeChild final : public ChildProcess {
 public:
  std::string Input, Output;
  WatchedDescriptor OutputReady;

  bool Start(const std::vector<std::string>&, const std::string&) override { return true; }
  std::string StartError() const override { return {}; }
  long WriteInput(const char* bytes, size_t length) override {
    Input.append(bytes, length);
    return static_cast<long>(length);
  }
  long ReadOutput(char* buffer, size_t size) override {
    const size_t n = std::min(size, Output.size());
    Output.copy(buffer, n);
    Output.erase(0, n);
    if (Output.empty()) OutputReady.Lower();
    return static_cast<long>(n);
  }
  long ReadErrors(char*, size_t) override { return 0; }
  void Interrupt() override {}
  void Kill() override {}
  bool Exited(int&) override { return false; }
  long InputUnread() const override { return 0; }
  int OutputDescriptor() const override { return OutputReady.Fd(); }
};

// Counts the paints a widget gets.
struct Paints : QObject {
  int Count = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++Count;
    return false;
  }
};

constexpr int Blocks = 16;
constexpr size_t BlockSize = 128;

std::string Block(int n) {
  std::string b = {'\x01', static_cast<char>(n), static_cast<char>(255 - n)};
  b += std::string(BlockSize, static_cast<char>('a' + n % 26));
  b += '\0';  // its checksum, which the relay does not check
  return b;
}

class TransferRelay : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Serial.PollFd = port_.Fd();
    // The port's descriptor stays readable only while the device holds bytes.
    Serial.OnRead = [this] {
      if (Serial.Incoming.size() <= 1) port_.Lower();
    };
    GoOnline();
    ASSERT_TRUE(dir_.isValid());
    file_ = dir_.filePath("data.bin").toStdString();
    std::ofstream(file_, std::ios::binary) << std::string(Blocks * BlockSize, 'd');
    TransferHooks hooks;
    hooks.OnPort = [](const std::function<void()>& work) { work(); };
    hooks.MakeChild = [this] {
      auto child = std::make_unique<PipeChild>();
      child_ = child.get();
      return child;
    };
    hooks.FindProgram = [](const std::string& name) { return "/usr/bin/" + name; };
    window_ = std::make_unique<TransferWindow>(St(), std::move(hooks), Form1.get());
    window_->Open();
    ASSERT_TRUE(WaitExposed(window_.get()));
    window_->SendChoice->setChecked(true);
    window_->ProtocolChoice->setCurrentIndex(static_cast<int>(TransferProtocol::XmodemChecksum));
    window_->PathEdit->setText(QString::fromStdString(file_));
    window_->Progress->installEventFilter(&paints_);
  }
  void TearDown() override {
    window_.reset();
    UiTest::TearDown();
  }

  // The board's bytes arrive at the port.
  void FromBoard(const std::string& bytes) {
    Serial.Incoming.push_back(bytes);
    port_.Raise();
  }
  // lrzsz writes to its output.
  void FromChild(const std::string& bytes) {
    child_->Output += bytes;
    child_->OutputReady.Raise();
  }
  // One turn of the event loop: what is ready now is handled, nothing is waited for.
  static void Turn() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

  WatchedDescriptor port_;
  QTemporaryDir dir_;
  std::string file_;
  PipeChild* child_ = nullptr;
  std::unique_ptr<TransferWindow> window_;
  Paints paints_;
};

// A round trip costs the relay no wait of its own: the board's answer reaches lrzsz, and
// lrzsz's block reaches the board, in the turn that found the descriptor readable.
TEST_F(TransferRelay, EachHopMovesInTheTurnItsDescriptorBecameReadable) {
  ASSERT_TRUE(window_->StartTransfer()) << window_->Message->text().toStdString();
  FromBoard("\x15");
  Turn();
  ASSERT_EQ(child_->Input, "\x15") << "the request waited for a later turn";
  std::string acks = "\x15";
  for (int n = 1; n <= Blocks; ++n) {
    const size_t before = Serial.Written.size();
    FromChild(Block(n));
    Turn();
    ASSERT_EQ(Serial.Written.substr(before), Block(n)) << "block " << n << " waited for a later turn";
    FromBoard("\x06");
    Turn();
    acks += '\x06';
    ASSERT_EQ(child_->Input, acks) << "the answer to block " << n << " waited for a later turn";
  }
  EXPECT_TRUE(window_->Running());
}

// Sixteen round trips within a display frame: the progress is drawn at most once for them, and
// again once the tick has passed.
TEST_F(TransferRelay, TheProgressIsDrawnOnceATickNotOnceABlock) {
  ASSERT_TRUE(window_->StartTransfer()) << window_->Message->text().toStdString();
  FromBoard("\x15");
  Turn();
  const int atStart = paints_.Count;
  const std::string figures = window_->Figures->text().toStdString();
  for (int n = 1; n <= Blocks; ++n) {
    FromChild(Block(n));
    Turn();
    FromBoard("\x06");
    Turn();
    Clock.Now += 1;
  }
  EXPECT_LE(paints_.Count - atStart, 1) << "the progress bar was drawn for the blocks";
  EXPECT_EQ(window_->Figures->text().toStdString(), figures) << "the figures changed within the tick";
  Clock.Now += 50;
  FromChild(Block(Blocks + 1));
  Turn();
  EXPECT_NE(window_->Figures->text().toStdString(), figures) << "the figures did not follow after the tick";
  EXPECT_GE(window_->Progress->value(), 900);
}

}  // namespace
}  // namespace quorvel::test
