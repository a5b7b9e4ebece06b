// SPDX-License-Identifier: MIT
// TerminalState's out-of-line parts and the tick helpers.
#include "engine/terminal_state.h"

#include "platform/clock.h"
#include "platform/text_file.h"

namespace quorvel {

TerminalState::TerminalState() = default;
TerminalState::~TerminalState() = default;

uint32_t GetTickCount(const TerminalState& st) { return st.SysClock ? st.SysClock->GetTickCount() : 0; }

int64_t ElapsedSince(const TerminalState& st, uint32_t tick) {
  return static_cast<int64_t>(static_cast<uint32_t>(GetTickCount(st) - tick));
}

}  // namespace quorvel
