// SPDX-License-Identifier: MIT
// A requested line break waits for the bytes queued before it: unwritten, untaken by the device,
// or unsent by the driver.
#include <gtest/gtest.h>

#include "serial/receive_pump.h"
#include "serial/serial_port.h"
#include "serial/tx_unsent.h"
#include "support/fakes.h"

namespace quorvel {
namespace {

struct BreakOrder : ::testing::Test {
  test::TestTerminal t;
  void SetUp() override {
    OpenPort(t.St, "ttyS0", "baud=9600 parity=n data=8 stop=1");
    ASSERT_TRUE(t.St.Online);
  }
  // Ticks 5 ms apart until the break is set; how many it took, or -1 within the limit.
  int TicksUntilBreak(int limit) {
    for (int tick = 1; tick <= limit; ++tick) {
      t.Clock.Now += PumpInterval;
      PumpTick(t.St);
      if (t.Serial.Breaks > 0) return tick;
    }
    return -1;
  }
};

// Keys typed before Alt+B to a device that takes two bytes a write: all of them are on the
// line before the break, and the break then lasts its twenty ticks.
TEST_F(BreakOrder, BytesTheDeviceHasNotTakenGoFirst) {
  t.Serial.Accept = [](uint32_t length) { return std::min<uint32_t>(length, 2); };
  t.St.TxQueue = "abcdefgh";
  StartBreak(t.St);
  int writesBeforeBreak = -1;
  t.Serial.OnWrite = [&] {
    if (t.Serial.Breaks > 0 && writesBeforeBreak < 0) writesBeforeBreak = static_cast<int>(t.Serial.Writes.size());
  };
  EXPECT_EQ(TicksUntilBreak(20), 4);
  EXPECT_EQ(t.Serial.Written, "abcdefgh");
  EXPECT_FALSE(HasUnsent(t.St));
  for (int i = 0; i < 20; ++i) PumpTick(t.St);
  EXPECT_EQ(t.Serial.Breaks, 0);
  EXPECT_EQ(t.St.BreakTimer, -1);
  EXPECT_EQ(writesBeforeBreak, -1) << "nothing was written while the break was on";
}

TEST_F(BreakOrder, BytesTheDriverHoldsGoFirst) {
  t.Serial.DriverQueued = 3;
  StartBreak(t.St);
  for (int left = 3; left > 0; --left) {
    t.Clock.Now += PumpInterval;
    PumpTick(t.St);
    ASSERT_EQ(t.Serial.Breaks, 0) << left << " bytes still in the driver";
    t.Serial.DriverQueued = static_cast<uint32_t>(left - 1);
  }
  EXPECT_EQ(TicksUntilBreak(1), 1);
}

// A line that takes nothing (a peer that has stopped reading, flow control held) gets its break
// once it has taken nothing for BreakPatienceMs; progress starts the wait over.
TEST_F(BreakOrder, ALineThatTakesNothingGetsItsBreakAfterThePatience) {
  bool taking = false;
  t.Serial.Accept = [&](uint32_t length) { return taking ? std::min<uint32_t>(length, 1) : 0u; };
  t.St.TxQueue = std::string(200, 'x');
  StartBreak(t.St);
  const int patienceTicks = static_cast<int>(BreakPatienceMs / PumpInterval);
  ASSERT_EQ(TicksUntilBreak(patienceTicks / 2), -1);
  taking = true;  // one byte, and the wait starts over
  ASSERT_EQ(TicksUntilBreak(1), -1);
  taking = false;
  EXPECT_EQ(TicksUntilBreak(patienceTicks + 1), patienceTicks);
  EXPECT_TRUE(t.St.Online) << "no write has failed: the stall limit is far off";
  EXPECT_TRUE(HasUnsent(t.St)) << "what the line did not take follows the break";
}

// The port closed while a break waits: no break call, and the count runs out as usual.
TEST_F(BreakOrder, APortClosedWhileTheBreakWaitsLetsTheCountRunOut) {
  t.Serial.Accept = [](uint32_t) { return 0u; };
  t.St.TxQueue = "abc";
  StartBreak(t.St);
  ASSERT_EQ(TicksUntilBreak(3), -1);
  ClosePort(t.St);
  t.Serial.Calls.clear();
  for (int i = 0; i < 21; ++i) PumpTick(t.St);
  EXPECT_EQ(t.St.BreakTimer, -1);
  EXPECT_TRUE(t.Serial.Calls.empty());
}

}  // namespace
}  // namespace quorvel
