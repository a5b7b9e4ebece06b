// The 5 ms receive pump: read into the pipeline, flush TxQueue, time the line break.
#pragma once

#include "engine/terminal_state.h"

namespace quorvel {

inline constexpr int32_t PumpInterval = 5;
inline constexpr int32_t ReadBudgetMs = 10;

void PumpTick(TerminalState& st);
// The transmit step of a tick: what the device did not take before goes first, then TxQueue,
// emptied once handed over. Must keep running while TxPending(st), even on an idle line.
void FlushTx(TerminalState& st);
void StartBreak(TerminalState& st);

}  // namespace quorvel
