// SPDX-License-Identifier: MIT
// The window under a flood of received data: renders paced to the display, keys still served.
#include "support/ui_fixture.h"

namespace quorvel::test {
namespace {

class Flood : public UiTest {
 protected:
  int Ticks = 0;

  void SetUp() override {
    Open();
    GoOnline();
    std::string chunk;
    while (chunk.size() < 4000) chunk += "flood of text \x1b[31mred\x1b[0m and more\r\n";
    // Every pump tick reads one chunk, then a read that brings nothing ends the tick.
    Serial.OnRead = [this, chunk] {
      if (!Serial.Incoming.empty()) return;
      ++Ticks;
      Serial.Incoming.push_back(chunk);
      Serial.Incoming.push_back("");
    };
  }
};

TEST_F(Flood, AtMostOneRenderPerDisplayFrame) {
  const int before = Win().RenderCount();
  QElapsedTimer elapsed;
  elapsed.start();
  RunEvents(400);
  const int renders = Win().RenderCount() - before;
  const double frameMs = 1000.0 / 60.0;
  EXPECT_GT(renders, 0) << "the window keeps showing the data";
  EXPECT_LE(renders, elapsed.elapsed() / frameMs + 2) << Ticks << " pump ticks";
  EXPECT_GT(Ticks, renders);
}

// Notes the pump tick at which the window handles a key press.
class KeyArrival : public QObject {
 public:
  explicit KeyArrival(const int& ticks) : ticks_(ticks) {}
  int Tick = -1;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress && Tick < 0) Tick = ticks_;
    return false;
  }

 private:
  const int& ticks_;
};

// The key's bytes are written once its event has been handled (never inside the handler, so a
// failed write's message box cannot open there); a tick already due may run first and send them.
TEST_F(Flood, AKeyTypedDuringTheFloodIsSentByTheNextTick) {
  int keyTick = -1, sentTick = -1;
  KeyArrival arrival(Ticks);
  Form1->installEventFilter(&arrival);
  Serial.OnWrite = [&] {
    if (sentTick < 0 && !St().TxQueue.empty() && St().TxQueue.find('x') != std::string::npos) sentTick = Ticks;
  };
  QTimer::singleShot(150, Form1.get(), [&] {
    keyTick = Ticks;
    QCoreApplication::postEvent(Form1.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x"));
    QCoreApplication::postEvent(Form1.get(), new QKeyEvent(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, "x"));
  });
  RunEvents(300);
  ASSERT_GE(keyTick, 0);
  ASSERT_GE(sentTick, 0) << "the key was never sent";
  ASSERT_GE(arrival.Tick, 0);
  EXPECT_LE(arrival.Tick - keyTick, 1) << "at most one pump tick before the key reaches TxQueue";
  EXPECT_GE(sentTick, arrival.Tick);
  EXPECT_LE(sentTick - arrival.Tick, 1) << "written once the key is handled, at the latest by the next tick";
  EXPECT_NE(Serial.Written.find('x'), std::string::npos);
}

}  // namespace
}  // namespace quorvel::test
