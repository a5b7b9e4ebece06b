// SPDX-License-Identifier: MIT
// The 5 ms receive pump: read into the pipeline, flush TxQueue, time the line break.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "engine/terminal_state.h"

namespace quorvel {

inline constexpr int32_t PumpInterval = 5;
inline constexpr int32_t ReadBudgetMs = 10;
inline constexpr size_t RxRecentBytes = 32;
// A requested break waits for the bytes queued before it while the line takes them; after this
// long without the line taking one it goes anyway.
inline constexpr int64_t BreakPatienceMs = 2000;

// Reads the port into the pipeline until a read brings nothing, starting no read once the
// budget is spent; true when anything arrived. The tick and the port's readiness both run it.
// The window may give a shorter budget (a frame due sooner), never a longer one.
bool ReadStep(TerminalState& st, int32_t budgetMs = ReadBudgetMs);
// The read step over another source of received chunks (a recording played back): what an
// earlier step kept goes first, then every chunk next gives while the budget lasts, each stamped
// in LastRxTick and handed over as a read's bytes are. next fills its text and returns false
// when nothing (more) is due. True when anything was handed over.
bool ReceiveStep(TerminalState& st, const std::function<bool(std::string&)>& next, int32_t budgetMs = ReadBudgetMs);
// One tick: read, flush, then advance a running break (set once the bytes queued before it have
// left); true when anything arrived.
bool PumpTick(TerminalState& st, int32_t budgetMs = ReadBudgetMs);
// The transmit step of a tick: what the device did not take before goes first, then TxQueue,
// emptied once handed over.
void FlushTx(TerminalState& st);
// The tick has work: a break runs, read bytes wait to be handed over, or, online, bytes wait to
// go (TxQueue, TxUnsent, or inside the port), an upload runs, the port holds input it has not
// announced, or the port has no descriptor to watch (the tick is then its only reader).
// Otherwise nothing is due until data, a key, a break or an upload, and the tick may rest.
bool PumpHasWork(const TerminalState& st);
void StartBreak(TerminalState& st);
// A line break is requested or held.
bool BreakRunning(const TerminalState& st);

}  // namespace quorvel
