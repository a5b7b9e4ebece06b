// SPDX-License-Identifier: MIT
// The receive pump against the scripted fake and the fake clock: read budget, flush, line break.
#include <gtest/gtest.h>

#include <functional>

#include "platform/text_file.h"
#include "serial/receive_pump.h"
#include "serial/serial_port.h"
#include "support/fakes.h"

namespace quorvel {
namespace {

struct PumpTest : ::testing::Test {
  test::TestTerminal t;
  void SetUp() override {
    OpenPort(t.St, "ttyS0", "baud=9600 parity=n data=8 stop=1");
    ASSERT_TRUE(t.St.Online);
    t.Serial.Calls.clear();
  }
  // The calls that reach the line, in order.
  std::vector<std::string> LineCalls() const {
    std::vector<std::string> out;
    for (const auto& c : t.Serial.Calls)
      if (c == "ReadFile" || c == "WriteFile" || c == "SetCommBreak" || c == "ClearCommBreak") out.push_back(c);
    return out;
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) PumpTick(t.St);
  }
};

TEST_F(PumpTest, AnIdleTickMakesOneReadAndLeavesLastRxTick) {
  const uint32_t before = t.St.LastRxTick;
  t.Clock.Now += 500;
  Ticks(3);
  EXPECT_EQ(t.Serial.Count("ReadFile"), 3);
  EXPECT_EQ(t.St.LastRxTick, before);
}

TEST_F(PumpTest, ReadsUntilAReadBringsNothingAndStampsLastRxTick) {
  t.Serial.Incoming = {"ab", "cd"};
  t.Clock.Now += 500;
  Ticks(1);
  EXPECT_EQ(t.Serial.Count("ReadFile"), 3);
  EXPECT_EQ(t.St.LastRxTick, t.Clock.Now);
  EXPECT_EQ(t.RowTrimmed(1), "abcd");
}

// No read starts once 10 ms of the tick have gone; a read started at 9 ms is handed over whole,
// and what waits is read in later ticks, in order, nothing lost or repeated.
// The step the port's readiness runs: the tick's reads, in order, and nothing of its flush or break.
TEST_F(PumpTest, AReadStepReadsLikeATickButNeitherFlushesNorCountsTheBreak) {
  t.Serial.Incoming = {"ab", "cd", "", "ef"};
  t.St.TxQueue = "k";
  StartBreak(t.St);
  t.Clock.Now += 500;
  EXPECT_TRUE(ReadStep(t.St));
  EXPECT_EQ(t.Text.RowText(1).substr(0, 4), "abcd");
  EXPECT_EQ(t.St.LastRxTick, t.Clock.Now);
  EXPECT_EQ(LineCalls(), (std::vector<std::string>{"ReadFile", "ReadFile", "ReadFile"}));
  EXPECT_EQ(t.St.TxQueue, "k");
  EXPECT_EQ(t.St.BreakTimer, 0);
  EXPECT_TRUE(ReadStep(t.St)) << "the rest comes with the next step";
  EXPECT_EQ(t.Text.RowText(1).substr(0, 6), "abcdef");
  EXPECT_FALSE(ReadStep(t.St)) << "an idle line brings nothing";
}

TEST_F(PumpTest, ReadBudgetOfTenMilliseconds) {
  struct Case {
    uint32_t msPerRead;
    int readsInFirstTick;
  } cases[] = {{3, 4}, {5, 2}, {9, 2}, {10, 1}, {0, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.msPerRead);
    test::TestTerminal u;
    OpenPort(u.St, "ttyS0", "baud=9600");
    u.Serial.Incoming = {"a", "b", "c", "d", "e", "f"};
    u.Serial.OnRead = [&] { u.Clock.Now += c.msPerRead; };
    PumpTick(u.St);
    EXPECT_EQ(u.Serial.Count("ReadFile"), c.readsInFirstTick);
    EXPECT_EQ(u.RowTrimmed(1), std::string("abcdef").substr(0, std::min(c.readsInFirstTick, 6)));
    for (int tick = 0; tick < 8; ++tick) PumpTick(u.St);
    EXPECT_EQ(u.RowTrimmed(1), "abcdef");
  }
}

// The window shortens a step when a frame is due sooner; a longer budget than the tick's own is
// not taken, and none shorter than a millisecond.
TEST_F(PumpTest, AShorterBudgetEndsTheStepSoonerAndTheRestFollows) {
  struct Case {
    int32_t budget;
    int readsInFirstStep;
  } cases[] = {{3, 1}, {5, 2}, {10, 3}, {50, 3}, {0, 1}, {-5, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.budget);
    test::TestTerminal u;
    OpenPort(u.St, "ttyS0", "baud=9600");
    u.Serial.Incoming = {"a", "b", "c", "d", "e", "f"};
    u.Serial.OnRead = [&] { u.Clock.Now += 4; };
    ReadStep(u.St, c.budget);
    EXPECT_EQ(u.Serial.Count("ReadFile"), c.readsInFirstStep);
    for (int step = 0; step < 8; ++step) ReadStep(u.St, c.budget);
    EXPECT_EQ(u.RowTrimmed(1), "abcdef");
  }
}

TEST_F(PumpTest, ATickReadsThenFlushesThenAdvancesTheBreak) {
  t.St.TxQueue = "k";
  StartBreak(t.St);
  t.Serial.Incoming = {"x"};
  Ticks(1);
  EXPECT_EQ(LineCalls(), (std::vector<std::string>{"ReadFile", "ReadFile", "WriteFile", "SetCommBreak"}));
  EXPECT_EQ(t.Serial.Writes, std::vector<std::string>{"k"});
  EXPECT_TRUE(t.St.TxQueue.empty());
}

// The ACK that answers ENQ joins the queued key in the tick's single write.
TEST_F(PumpTest, KeysAndAnAnswerQueuedInOneTickGoOutInOneWrite) {
  t.St.TxQueue = "k";
  t.Serial.Incoming = {"\x05"};
  Ticks(1);
  EXPECT_EQ(t.Serial.Writes, std::vector<std::string>{"k\x06"});
}

TEST_F(PumpTest, AQueueIsKeptWhileOfflineOrWhileTheWriterIsBusy) {
  t.St.TxQueue = "k";
  t.St.WriteBusy = true;
  Ticks(1);
  EXPECT_EQ(t.St.TxQueue, "k");
  t.St.WriteBusy = false;
  ClosePort(t.St);
  t.Serial.Calls.clear();
  Ticks(2);
  EXPECT_EQ(t.St.TxQueue, "k");
  EXPECT_TRUE(t.Serial.Calls.empty());
}

TEST_F(PumpTest, AFailedFlushClosesThePortAndKeepsTheQueue) {
  t.Serial.Fail["WriteFile"] = true;
  t.St.TxQueue = "keys";
  Ticks(1);
  EXPECT_EQ(t.St.TxQueue, "keys");
  EXPECT_FALSE(t.St.Online);
  EXPECT_EQ(t.Dialogs.Messages,
            std::vector<std::string>{"Serial I/O error: WriteFile failed\r(5)  Input/output error"});
}

// A vanished port is reported once; afterwards a tick costs nothing on the line.
TEST_F(PumpTest, AFailedReadIsReportedOnceAndTheLineIsLeftAlone) {
  t.Serial.Fail["ReadFile"] = true;
  Ticks(10);
  EXPECT_EQ(t.Serial.Count("ReadFile"), 1);
  EXPECT_EQ(t.Dialogs.Messages.size(), 1u);
  EXPECT_FALSE(t.St.Online);
}

// The tick after a request sets the break; the 20th tick after that clears it.
TEST_F(PumpTest, BreakLastsTwentyTicks) {
  StartBreak(t.St);
  EXPECT_EQ(t.St.BreakTimer, 0);
  std::vector<int> setAt, clearedAt;
  for (int tick = 1; tick <= 30; ++tick) {
    const int sets = t.Serial.Count("SetCommBreak"), clears = t.Serial.Count("ClearCommBreak");
    Ticks(1);
    if (t.Serial.Count("SetCommBreak") > sets) setAt.push_back(tick);
    if (t.Serial.Count("ClearCommBreak") > clears) clearedAt.push_back(tick);
    if (tick == 1) {
      EXPECT_EQ(t.St.BreakTimer, 5);
    }
    if (tick == 20) {
      EXPECT_EQ(t.St.BreakTimer, 100);
    }
  }
  EXPECT_EQ(setAt, std::vector<int>{1});
  EXPECT_EQ(clearedAt, std::vector<int>{21});
  EXPECT_EQ(t.St.BreakTimer, -1);
  EXPECT_EQ(t.Serial.Breaks, 0);
}

TEST_F(PumpTest, ASecondRequestRestartsTheBreak) {
  StartBreak(t.St);
  Ticks(10);
  StartBreak(t.St);
  Ticks(1);
  EXPECT_EQ(t.Serial.Count("SetCommBreak"), 2);
  Ticks(19);
  EXPECT_EQ(t.Serial.Count("ClearCommBreak"), 0);
  Ticks(1);
  EXPECT_EQ(t.Serial.Count("ClearCommBreak"), 1);
  EXPECT_EQ(t.St.BreakTimer, -1);
}

TEST_F(PumpTest, NoBreakWhileOffline) {
  ClosePort(t.St);
  StartBreak(t.St);
  Ticks(3);
  EXPECT_EQ(t.St.BreakTimer, -1);
  EXPECT_EQ(t.Serial.Count("SetCommBreak"), 0);
}

TEST_F(PumpTest, APortClosedDuringABreakIsLeftAloneWhileTheCountRunsOut) {
  StartBreak(t.St);
  Ticks(3);
  ClosePort(t.St);
  t.Serial.Calls.clear();
  Ticks(17);
  EXPECT_EQ(t.St.BreakTimer, 100);
  Ticks(1);
  EXPECT_EQ(t.St.BreakTimer, -1);
  EXPECT_TRUE(t.Serial.Calls.empty());
}

TEST_F(PumpTest, BreakFaultsAreIgnored) {
  t.Serial.Throw["SetCommBreak"] = true;
  t.Serial.Throw["ClearCommBreak"] = true;
  StartBreak(t.St);
  EXPECT_NO_THROW(Ticks(21));
  EXPECT_EQ(t.St.BreakTimer, -1);
  EXPECT_TRUE(t.St.Online);
}

// A tick nested in an earlier tick's error message only advances the running break count.
TEST_F(PumpTest, ANestedTickDuringAReadErrorOnlyCountsTheBreak) {
  StartBreak(t.St);
  Ticks(1);
  t.Serial.Fail["ReadFile"] = true;
  t.St.TxQueue = "k";
  std::vector<int32_t> countInNestedTick;
  t.Dialogs.DuringModal = [&] {
    const size_t calls = t.Serial.Calls.size();
    PumpTick(t.St);
    countInNestedTick.push_back(t.St.BreakTimer);
    EXPECT_EQ(t.Serial.Calls.size(), calls);
  };
  Ticks(1);
  EXPECT_EQ(countInNestedTick, std::vector<int32_t>{10});
  EXPECT_EQ(t.St.BreakTimer, 15);
  EXPECT_EQ(t.St.TxQueue, "k");
}

// Every byte that reaches the log, straight away.
// Whether the tick may rest: only when nothing is due until data, a key, a break or an upload.
TEST_F(PumpTest, ThePumpHasWorkWhileAnyStageOrThePortItselfHoldsBytes) {
  struct Case {
    const char* Name;
    std::function<void(TerminalState&, test::FakeSerial&)> Set;
    bool Work;
  };
  const Case cases[] = {
      {"online, watched and idle", [](TerminalState&, test::FakeSerial&) {}, false},
      {"no descriptor to watch", [](TerminalState&, test::FakeSerial& s) { s.PollFd = -1; }, true},
      {"keys queued", [](TerminalState& st, test::FakeSerial&) { st.TxQueue = "k"; }, true},
      {"bytes unsent", [](TerminalState& st, test::FakeSerial&) { st.TxUnsent.Bytes = "late"; }, true},
      {"an upload runs", [](TerminalState& st, test::FakeSerial&) { st.UploadPos = 1; }, true},
      {"the port holds bytes", [](TerminalState&, test::FakeSerial& s) { s.Holds = true; }, true},
      {"read bytes carried", [](TerminalState& st, test::FakeSerial&) { st.RxCarry = "x"; }, true},
      {"a break runs", [](TerminalState& st, test::FakeSerial&) { st.BreakTimer = 10; }, true},
      {"offline, the port holding bytes",
       [](TerminalState& st, test::FakeSerial& s) {
         ClosePort(st);
         s.Holds = true;
         st.TxQueue = "k";
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TestTerminal fresh;
    OpenPort(fresh.St, "ttyS0", "baud=9600 parity=n data=8 stop=1");
    ASSERT_TRUE(fresh.St.Online);
    fresh.Serial.PollFd = 3;
    c.Set(fresh.St, fresh.Serial);
    EXPECT_EQ(PumpHasWork(fresh.St), c.Work);
  }
}

class LogTap final : public TextFile {
 public:
  explicit LogTap(std::string& out) : out_(out) {}
  bool Write(uint8_t byte) override {
    out_.push_back(static_cast<char>(byte));
    return true;
  }
  bool Close() override { return true; }

 private:
  std::string& out_;
};

std::string Lines(size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

struct BudgetTest : PumpTest {
  std::string logged;
  void SetUp() override {
    PumpTest::SetUp();
    t.St.LogFile = std::make_unique<LogTap>(logged);
    t.St.Logging = true;
    t.Clock.StepPerRead = 1;  // every look at the clock costs a millisecond: handing over is slow
  }
  // Ticks until nothing is carried over and a read finds the line idle; false if that never comes.
  bool TickUntilDrained() {
    for (int i = 0; i < 1000; ++i) {
      const size_t before = logged.size();
      const bool carrying = !t.St.RxCarry.empty();
      PumpTick(t.St);
      if (!carrying && logged.size() == before) return true;
    }
    return false;
  }
};

// What a tick cannot hand over within its budget waits for the next tick, before anything read
// later; the tick still flushes the keys, and no read is made while bytes wait.
TEST_F(BudgetTest, BytesPastTheBudgetGoFirstInTheNextTick) {
  const std::string text = Lines(4000);
  t.Serial.Incoming = {text, "later"};
  t.St.TxQueue = "k";
  Ticks(1);
  EXPECT_EQ(t.Serial.Count("ReadFile"), 1);
  EXPECT_EQ(t.Serial.Writes, std::vector<std::string>{"k"});
  ASSERT_FALSE(logged.empty());
  EXPECT_LT(logged.size(), text.size());
  EXPECT_TRUE(text.compare(0, logged.size(), logged) == 0);
  while (!t.St.RxCarry.empty()) {
    const int reads = t.Serial.Count("ReadFile");
    Ticks(1);
    if (!t.St.RxCarry.empty()) {
      ASSERT_EQ(t.Serial.Count("ReadFile"), reads);
    }
  }
  ASSERT_TRUE(TickUntilDrained());
  EXPECT_TRUE(logged == text + "later");
}

// A port error inside the pipeline, with a tick nested in its message: the bytes already read
// still reach the screen and the log, once each and in order, after the port has closed.
TEST_F(BudgetTest, BytesReadBeforeAPortErrorAreAllHandedOverInOrder) {
  const std::string text = Lines(3000);
  t.Serial.Incoming = {"\x10?\r\n" + text};  // the size query's answer fails to go out
  t.Serial.Fail["WriteFile"] = true;
  t.Dialogs.DuringModal = [&] { PumpTick(t.St); };
  ASSERT_TRUE(TickUntilDrained());
  EXPECT_FALSE(t.St.Online);
  EXPECT_EQ(t.Dialogs.Messages.size(), 1u);
  EXPECT_TRUE(logged == text);
}

}  // namespace
}  // namespace quorvel
