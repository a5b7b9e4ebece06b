// The 5 ms receive pump: read into the pipeline, flush TxQueue, time the line break.
#include "serial/receive_pump.h"

#include "pipeline/receive_pipeline.h"
#include "platform/serial_api.h"
#include "serial/serial_port.h"

namespace quorvel {

namespace {

constexpr int32_t NoBreak = -1;
constexpr int32_t BreakRequested = 0;
constexpr int32_t BreakLength = 100;

// Break calls touch the line only while it is open; their faults change nothing.
void BreakCall(TerminalState& st, void (SerialApi::*call)(int)) {
  if (!st.Online || st.Serial == nullptr) return;
  try {
    (st.Serial->*call)(st.PortHandle);
  } catch (...) {
  }
}

// Counted in ticks, not against the clock: the break lasts 20 intervals of the timer.
void AdvanceBreak(TerminalState& st) {
  if (st.BreakTimer == NoBreak) return;
  if (st.BreakTimer == BreakRequested) BreakCall(st, &SerialApi::SetCommBreak);
  st.BreakTimer += PumpInterval;
  if (st.BreakTimer > BreakLength) {
    st.BreakTimer = NoBreak;
    BreakCall(st, &SerialApi::ClearCommBreak);
  }
}

}  // namespace

void PumpTick(TerminalState& st) {
  const uint32_t start = GetTickCount(st);
  std::string text;
  // The budget is tested only between reads: a read started in time is handed over whole.
  while (ElapsedSince(st, start) < ReadBudgetMs && st.Online && ReadPort(st, text)) {
    st.LastRxTick = GetTickCount(st);
    for (const char b : text) FeedByte(st, static_cast<uint8_t>(b));
  }
  FlushTx(st);
  AdvanceBreak(st);
}

void FlushTx(TerminalState& st) {
  if (!st.Online) return;
  if (TxPending(st) && !SendUnsent(st)) return;
  if (!st.TxQueue.empty() && WritePort(st, st.TxQueue)) st.TxQueue.clear();
}

void StartBreak(TerminalState& st) {
  if (st.Online) st.BreakTimer = BreakRequested;
}

}  // namespace quorvel
