// SPDX-License-Identifier: MIT
// The 5 ms receive pump: read into the pipeline, flush TxQueue, time the line break.
#include "serial/receive_pump.h"

#include <algorithm>
#include <utility>

#include "pipeline/receive_pipeline.h"
#include "platform/receive_divert.h"
#include "platform/receive_tap.h"
#include "platform/serial_api.h"
#include "platform/traffic_tap.h"
#include "serial/control_lines.h"
#include "serial/line_edge.h"
#include "serial/serial_port.h"
#include "serial/tx_unsent.h"

namespace quorvel {

namespace {

constexpr int32_t NoBreak = -1;
constexpr int32_t BreakRequested = 0;
constexpr int32_t BreakLength = 100;
// Bytes handed over between looks at the clock: few enough that even a run of the costliest
// graphics commands keeps a tick near its budget.
constexpr size_t FeedSlice = 32;

// Break calls touch the line only while it is open; their faults change nothing.
void BreakCall(TerminalState& st, void (SerialApi::*call)(int)) {
  if (!st.Online || st.Serial == nullptr) return;
  try {
    (st.Serial->*call)(st.PortHandle);
  } catch (...) {}
}

uint32_t DriverQueued(TerminalState& st) {
  try {
    return st.Serial->OutputQueued(st.PortHandle);
  } catch (...) {
    return 0;
  }
}

// A requested break goes after every byte queued before it: those still waiting to be written,
// those the device has not taken, those the driver has not sent. It waits while the line takes
// them; a line that has taken nothing for BreakPatienceMs gets its break anyway, since a break
// is how a user reaches a peer that has stopped reading.
bool WaitForBytesAhead(TerminalState& st) {
  BreakWait& hold = st.BreakHold;
  const uint32_t queued = st.Online && st.Serial != nullptr ? DriverQueued(st) : 0;
  if (!st.Online || (!TxWaiting(st) && queued == 0)) {
    hold.Waiting = false;
    return false;
  }
  const uint32_t now = GetTickCount(st);
  const bool progress = queued < hold.DriverQueued || st.TxUnsent.ProgressTick != hold.TailProgressTick;
  if (!hold.Waiting || progress) hold.SinceTick = now;
  hold.Waiting = true;
  hold.DriverQueued = queued;
  hold.TailProgressTick = st.TxUnsent.ProgressTick;
  if (ElapsedSince(st, hold.SinceTick) < BreakPatienceMs) return true;
  hold.Waiting = false;
  return false;
}

// Counted in ticks, not against the clock: the break lasts 20 intervals of the timer.
void AdvanceBreak(TerminalState& st) {
  if (st.BreakTimer == NoBreak) return;
  if (st.BreakTimer == BreakRequested) {
    if (WaitForBytesAhead(st)) return;
    BreakCall(st, &SerialApi::SetCommBreak);
  }
  st.BreakTimer += PumpInterval;
  if (st.BreakTimer > BreakLength) {
    st.BreakTimer = NoBreak;
    BreakCall(st, &SerialApi::ClearCommBreak);
  }
}

// Hands the bytes to the pipeline in order until the tick's budget is spent, and keeps the rest
// for the next tick; false when some were kept. The first slice always goes, so every tick
// makes progress. Kept bytes go before any a nested tick may have kept meanwhile: they are older.
bool FeedWithinBudget(TerminalState& st, uint32_t start, const std::string& text, uint32_t budgetMs) {
  for (size_t at = 0; at < text.size(); at += FeedSlice) {
    if (at > 0 && ElapsedSince(st, start) >= budgetMs) {
      st.RxCarry.insert(0, text, at);
      return false;
    }
    const size_t end = std::min(text.size(), at + FeedSlice);
    for (size_t i = at; i < end; ++i) FeedByte(st, static_cast<uint8_t>(text[i]));
  }
  return true;
}

// Once a chunk, never a byte: only the tail of what was read is kept.
void KeepRecent(std::string& recent, const std::string& text) {
  if (text.size() >= RxRecentBytes) {
    recent.assign(text, text.size() - RxRecentBytes, RxRecentBytes);
    return;
  }
  recent += text;
  if (recent.size() > RxRecentBytes) recent.erase(0, recent.size() - RxRecentBytes);
}

// A transfer's relay that cannot take more leaves the bytes in the port, which holds the peer.
bool DivertHasRoom(const TerminalState& st) { return st.RxDivert == nullptr || st.RxDivert->Wants(); }

}  // namespace

bool ReadStep(TerminalState& st, int32_t budgetMs) {
  const auto next = [&st](std::string& text) {
    if (!st.Online || !DivertHasRoom(st) || !ReadPort(st, text)) return false;
    if (st.Traffic != nullptr)
      st.Traffic->Passed(false, GetTickCount(st), reinterpret_cast<const uint8_t*>(text.data()), text.size());
    // A binary transfer holds the line: its bytes are for it alone, not the screen, the log or
    // a recording.
    if (st.RxDivert != nullptr) {
      st.RxDivert->Take(text);
      text.clear();
      return true;
    }
    KeepRecent(st.RxRecent, text);
    if (st.RxTap != nullptr) st.RxTap->Received(GetTickCount(st), text);
    return true;
  };
  const bool received = ReceiveStep(st, next, budgetMs);
  if (st.RxTap != nullptr) st.RxTap->Settle(GetTickCount(st));
  return received;
}

bool ReceiveStep(TerminalState& st, const std::function<bool(std::string&)>& next, int32_t budgetMs) {
  const uint32_t start = GetTickCount(st);
  const auto budget = static_cast<uint32_t>(std::clamp(budgetMs, int32_t{1}, ReadBudgetMs));
  // What the last tick read but could not hand over comes before anything read now.
  const std::string carried = std::exchange(st.RxCarry, std::string());
  bool received = !carried.empty();
  bool inTime = FeedWithinBudget(st, start, carried, budget);
  std::string text;
  while (inTime && ElapsedSince(st, start) < budget && next(text)) {
    received = true;
    st.LastRxTick = GetTickCount(st);
    // A clock read once a chunk, not once a row: the screen's rows take their times from it.
    st.Screen.SetArrival(st.LastRxTick);
    if (st.NewlineMode) ApplyNewlineMode(st, text);
    inTime = FeedWithinBudget(st, start, text, budget);
  }
  return received;
}

bool PumpTick(TerminalState& st, int32_t budgetMs) {
  const bool received = ReadStep(st, budgetMs);
  FlushTx(st);
  AdvanceBreak(st);
  AdvanceLineChange(st);
  AdvanceModemLines(st);
  return received;
}

void FlushTx(TerminalState& st) {
  if (!st.Online) return;
  if (HasUnsent(st) && !SendUnsent(st)) return;
  if (!st.TxQueue.empty() && WritePort(st, st.TxQueue)) st.TxQueue.clear();
}

// Online, the port's own answer counts too: bytes it holds that its descriptor will never
// announce (a network port's queue of output, data it read while agreeing settings).
bool PumpHasWork(const TerminalState& st) {
  if (BreakRunning(st) || !st.RxCarry.empty()) return true;
  if (!st.Online || st.Serial == nullptr) return false;
  if (TxWaiting(st) || st.UploadPos != 0 || PulseRunning(st) || LineChangeRunning(st)) return true;
  try {
    return st.Serial->PollDescriptor(st.PortHandle) < 0 || st.Serial->HoldsBytes(st.PortHandle);
  } catch (...) {
    return true;  // the tick finds out what the port has
  }
}

bool BreakRunning(const TerminalState& st) { return st.BreakTimer != NoBreak; }

void StartBreak(TerminalState& st) {
  if (!st.Online) return;
  st.BreakTimer = BreakRequested;
  st.BreakHold.Waiting = false;
}

}  // namespace quorvel
