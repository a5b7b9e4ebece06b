// The 5 ms receive pump: read into the pipeline, flush TxQueue, time the line break.
#pragma once

#include "engine/terminal_state.h"

namespace quorvel {

inline constexpr int32_t PumpInterval = 5;
inline constexpr int32_t ReadBudgetMs = 10;

void PumpTick(TerminalState& st);
void StartBreak(TerminalState& st);

}  // namespace quorvel
