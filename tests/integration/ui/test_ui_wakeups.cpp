// SPDX-License-Identifier: MIT
// When the window works: keys written as typed, the port read as it turns readable, the pump's
// timer only while it has work, and the cursor mark moved with the frame that draws the text.
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include "io/serial/posix_serial.h"
#include "support/pty_pair.h"
#include "support/ui_fixture.h"

namespace quorvel::test {
namespace {

QPoint MarkAt(TForm1& form, int col, int row) {
  const QRect screen = WindowDriver(form).ScreenPlace();
  return {screen.x() + 8 * (col - 1), screen.y() + 12 * (row - 1)};
}

// ---- keys, on the scripted port, with the timers still ----

using KeysGoOut = UiTest;

TEST_F(KeysGoOut, ATypedKeyIsWrittenBeforeAnyTick) {
  GoOnline();
  Serial.Writes.clear();
  Type(Qt::Key_A, Qt::NoModifier, "a");
  Type(Qt::Key_Left);
  EXPECT_EQ(Serial.Writes, (std::vector<std::string>{"a", "\x1b[D"})) << "one write per key, in order";
  EXPECT_TRUE(St().TxQueue.empty());
}

TEST_F(KeysGoOut, AKeyDuringABusyWriteWaitsItsTurnBehindTheQueue) {
  GoOnline();
  Serial.Writes.clear();
  St().WriteBusy = true;  // a write in progress further down the stack (a nested message loop)
  Type(Qt::Key_A, Qt::NoModifier, "a");
  EXPECT_TRUE(Serial.Writes.empty());
  EXPECT_EQ(St().TxQueue, "a");
  St().WriteBusy = false;
  Type(Qt::Key_B, Qt::NoModifier, "b");
  EXPECT_EQ(Serial.Writes, std::vector<std::string>{"ab"});
  EXPECT_TRUE(St().TxQueue.empty());
}

// ---- the cursor mark and the frame, on the scripted port ----

class MarkAndFrame : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    GoOnline();
  }
  // Bytes read by one pump tick.
  void Tick(const std::string& bytes) {
    Serial.Incoming = {bytes, ""};
    Win().Tick(Timer::Pump);
  }
  bool WaitRender(int before) {
    return QTest::qWaitFor([&] { return Win().RenderCount() > before; }, 5000);
  }
};

TEST_F(MarkAndFrame, AfterAQuietMomentTheMarkMovesAndTheFrameIsAskedAtOnce) {
  Win().RenderNow();
  QThread::msleep(40);  // longer than any display frame
  const int before = Win().RenderCount();
  Tick("abc");
  EXPECT_EQ(Win().MarkAt(), MarkAt(*Form1, 4, 1)) << "moved in the same turn as the read";
  ASSERT_TRUE(WaitRender(before));
  EXPECT_EQ(Win().Composite().copy(16, 0, 8, 12), Rendered().copy(16, 0, 8, 12)) << "the c is drawn";
}

TEST_F(MarkAndFrame, WithinAFrameTheMarkWaitsForTheRenderOfTheTextUnderIt) {
  Tick("ab");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Win().ScreenChanged(); }, 5000));
  ASSERT_EQ(Win().MarkAt(), MarkAt(*Form1, 3, 1));
  QElapsedTimer sinceRender;
  Win().RenderNow();
  sinceRender.start();
  const int before = Win().RenderCount();
  Tick("cd");
  // Only where the new text came within the frame of the last render is the render held back.
  if (sinceRender.elapsed() < 10 && Win().ScreenChanged()) {
    EXPECT_EQ(Win().MarkAt(), MarkAt(*Form1, 3, 1)) << "the mark does not run ahead of the text";
  }
  ASSERT_TRUE(WaitRender(before));
  EXPECT_EQ(Win().MarkAt(), MarkAt(*Form1, 5, 1));
}

// A key's echo is drawn in the turn that reads it, though a frame of other output was just drawn;
// once the echo is long past, output is paced by the frame again.
TEST_F(MarkAndFrame, BytesRightAfterAKeyAreDrawnAtOnceInsideAFrame) {
  QElapsedTimer sinceRender;
  Win().RenderNow();
  sinceRender.start();
  Type(Qt::Key_E, Qt::NoModifier, "e");
  const int before = Win().RenderCount();
  Tick("e");
  ASSERT_LT(sinceRender.elapsed(), 16) << "the machine took a whole frame: nothing to learn";
  EXPECT_EQ(Win().RenderCount(), before + 1) << "rendered without waiting for the frame";
  EXPECT_FALSE(Win().ScreenChanged());
  EXPECT_EQ(Win().MarkAt(), MarkAt(*Form1, 2, 1)) << "the mark moved with it";
  EXPECT_EQ(Win().Composite().copy(0, 0, 8, 12), Rendered().copy(0, 0, 8, 12));
  Tick("f");
  EXPECT_EQ(Win().RenderCount(), before + 2) << "and so is whatever follows in the next moments";

  QThread::msleep(80);  // the echo is long past
  Feed("-");
  Win().RenderNow();
  sinceRender.start();
  const int paced = Win().RenderCount();
  Tick("g");
  if (sinceRender.elapsed() < 10) {
    EXPECT_EQ(Win().RenderCount(), paced) << "held to the frame";
  }
  ASSERT_TRUE(WaitRender(paced));
}

TEST_F(MarkAndFrame, CursorMovesWithoutTextMoveTheMarkAtOnceButNotIntoColumn81) {
  Tick("\x1b[5;7H");
  EXPECT_EQ(Win().MarkAt(), MarkAt(*Form1, 7, 5));
  Tick("\x1b[6;1H" + std::string(80, 'w'));
  EXPECT_EQ(St().CurCol, 81);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Win().ScreenChanged(); }, 5000));
  EXPECT_EQ(Win().MarkAt(), MarkAt(*Form1, 7, 5)) << "the mark stays where it was";
}

// ---- the timers and the port watch, on a real pseudo-terminal with the timers running ----

class RealPort : public UiTest {
 protected:
  test::PtyPair Pty;
  PosixSerial Posix;

  void SetUp() override {
    ASSERT_FALSE(Pty.Path.empty());
    Form1 = std::make_unique<TForm1>(Form2, PlatformBundle{&Clock, &Sound, &Posix, &Files, &Dialogs, &Clipboard});
    Form1->show();
    ASSERT_TRUE(WaitExposed(Form1.get()));
  }
  void TearDown() override { Form1.reset(); }
  void Connect() {
    Dialogs.Answers.push_back(Pty.Path + ":115200");
    Win().ClickEntry(Entry::Connect);
    ASSERT_TRUE(St().Online);
  }
  bool Idle() {
    return QTest::qWaitFor([&] { return !Win().Runs(Timer::Pump) && !Win().Runs(Timer::Pacer); }, 5000);
  }
  std::string ReadMaster(size_t n) {
    std::string got;
    while (got.size() < n) {
      pollfd p{Pty.Master, POLLIN, 0};
      if (::poll(&p, 1, 2000) != 1) break;
      char buf[256];
      const ssize_t k = ::read(Pty.Master, buf, sizeof buf);
      if (k <= 0) break;
      got.append(buf, static_cast<size_t>(k));
    }
    return got;
  }
};

TEST_F(RealPort, OfflineAndIdleThePumpAndPacerTimersRest) {
  ASSERT_TRUE(Idle());
  QSignalSpy ticks(Win().TimerOf(Timer::Pump), &QTimer::timeout);
  RunEvents(200);
  EXPECT_EQ(ticks.count(), 0);
  EXPECT_TRUE(Win().Runs(Timer::Blink));
  EXPECT_TRUE(Win().Runs(Timer::Status));
}

TEST_F(RealPort, ConnectedAndIdleNoTickRunsAndArrivingBytesAreReadAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_TRUE(Idle());
  QSignalSpy ticks(Win().TimerOf(Timer::Pump), &QTimer::timeout);
  RunEvents(200);
  EXPECT_EQ(ticks.count(), 0) << "a silent line costs no pump tick";
  ASSERT_EQ(::write(Pty.Master, "hello", 5), 5);
  // With the pump's timer stopped, only the port watch can have read them.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Row(1).substr(0, 5) == "hello"; }, 5000));
  // The tick runs again after data, as the fallback, and rests once the line is quiet.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks.count() > 0; }, 5000));
  EXPECT_TRUE(Idle());
}

TEST_F(RealPort, AKeyReachesThePeerWithoutTheEventLoopTurning) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_TRUE(Idle());
  Type(Qt::Key_Q, Qt::NoModifier, "q");
  EXPECT_EQ(ReadMaster(1), "q");  // read without running the event loop: no timer could have sent it
  QSignalSpy ticks(Win().TimerOf(Timer::Pump), &QTimer::timeout);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks.count() > 0; }, 5000)) << "a key restarts the pump";
  EXPECT_TRUE(Idle());
}

TEST_F(RealPort, ABreakRunsItsTwentyTicksThenThePumpRests) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_TRUE(Idle());
  QSignalSpy ticks(Win().TimerOf(Timer::Pump), &QTimer::timeout);
  Type(Qt::Key_B, Qt::AltModifier);
  EXPECT_EQ(St().BreakTimer, 0);
  EXPECT_TRUE(Win().Runs(Timer::Pump));
  ASSERT_TRUE(QTest::qWaitFor([&] { return St().BreakTimer == -1; }, 10000));
  EXPECT_GE(ticks.count(), 21) << "set by one tick, cleared by the twentieth after it";
  EXPECT_TRUE(Idle());
}

// Bytes a tick read but had no time to hand over are not announced by the port: the resting
// pump wakes for them.
TEST_F(RealPort, BytesKeptFromAnEarlierTickAreHandedOverWhileThePortIsSilent) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_TRUE(Idle());
  St().RxCarry = "kept";
  ASSERT_TRUE(QTest::qWaitFor([&] { return Row(1).substr(0, 4) == "kept"; }, 5000));
  EXPECT_TRUE(St().RxCarry.empty());
  EXPECT_TRUE(Idle());
}

// With every time on the status line past a minute nothing but an event can change it: the
// refresh stops, the blink looks in once a second, and any event starts the refresh again.
TEST_F(RealPort, AStatusLineWithNothingRunningRestsUntilAnEvent) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_TRUE(Idle());
  EXPECT_EQ(Win().Interval(Timer::Status), 50);
  auto resting = [&] { return QTest::qWaitFor([&] { return !Win().Runs(Timer::Status); }, 5000); };
  Clock.Now += 61000;
  ASSERT_TRUE(resting());
  EXPECT_EQ(QString::fromStdString(Win().Status(Field::SinceKey)), ">1min");
  EXPECT_TRUE(Win().Runs(Timer::Blink)) << "the blink goes on";
  MoveTo(QPoint(30, 100));
  EXPECT_TRUE(Win().Runs(Timer::Status));
  EXPECT_EQ(Win().Interval(Timer::Status), 50);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return QString::fromStdString(Win().Status(Field::Pointer)) == "(30,100)"; }, 5000));
  ASSERT_TRUE(resting());
  ASSERT_EQ(::write(Pty.Master, "z", 1), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return QString::fromStdString(Win().Status(Field::SinceData)) == "000ms"; }, 5000))
      << "data wakes it";
  EXPECT_EQ(Win().Interval(Timer::Status), 50);
  Clock.Now += 61000;
  ASSERT_TRUE(resting());
  Type(Qt::Key_Q, Qt::NoModifier, "q");
  EXPECT_TRUE(Win().Runs(Timer::Status)) << "a key wakes it";
  EXPECT_EQ(Win().Interval(Timer::Status), 50);
  ASSERT_TRUE(QTest::qWaitFor([&] { return QString::fromStdString(Win().Status(Field::LastKey)) == "key=71"; }, 5000));
  // A change no event announced is still shown, by the blink's look.
  Clock.Now += 61000;
  ASSERT_TRUE(resting());
  St().LastChar = 0x5A;
  St().MouseX = 7;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return QString::fromStdString(Win().Status(Field::LastChar)) == "5A" &&
               QString::fromStdString(Win().Status(Field::Pointer)) == "(7,100)";
      },
      5000));
  EXPECT_FALSE(Win().Runs(Timer::Status)) << "looking in does not wake the refresh";
}

// While the times count tenths the refresh looks at the next turn of a tenth, one look for two
// turns less than 50 ms apart; while one counts milliseconds, every 50 ms.
TEST_F(RealPort, TheStatusRefreshIsTimedToTheTurnsOfTheTenths) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_TRUE(Idle());
  struct Case {
    uint32_t KeyAgo, RxAgo;
    int Interval;
  } cases[] = {
      {1430, 1260, 71},    // turns in 70 and 40 ms: the later serves both
      {1430, 1290, 11},    // in 70 and 10: 60 ms apart, each its own look
      {1430, 500, 50},     // data within the second: milliseconds on show
      {60950, 61000, 50},  // ">1min" for the line; the key's turns to ">1min" in 49 ms
      {61000, 61000, 0},   // resting
  };
  for (const Case& c : cases) {
    St().LastKeyTick = Clock.Now - c.KeyAgo;
    St().LastRxTick = Clock.Now - c.RxAgo;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return c.Interval == 0 ? !Win().Runs(Timer::Status) : Win().Interval(Timer::Status) == c.Interval; },
        5000))
        << c.KeyAgo << " " << c.RxAgo << ": " << Win().Interval(Timer::Status);
  }
  Win().ClickEntry(Entry::Connect);  // offline: the line's time is not shown
  St().LastKeyTick = Clock.Now - 1430;
  St().LastRxTick = Clock.Now - 1290;
  EXPECT_TRUE(QTest::qWaitFor([&] { return Win().Interval(Timer::Status) == 71; }, 5000))
      << Win().Interval(Timer::Status);
}

TEST_F(RealPort, DisconnectingDropsTheWatchAndTheTimersStayAtRest) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_TRUE(Idle());
  Win().ClickEntry(Entry::Connect);
  ASSERT_FALSE(St().Online);
  ASSERT_EQ(::write(Pty.Master, "late", 4), 4);
  RunEvents(200);
  EXPECT_EQ(Row(1).substr(0, 4), std::string(4, ' ')) << "nothing is read once the port is closed";
  EXPECT_TRUE(Idle());
}

}  // namespace
}  // namespace quorvel::test
