// SPDX-License-Identifier: MIT
// The transmit path's two stages: TxQueue, written whole at the end of a tick, and TxUnsent,
// what WritePort accepted that the device has not taken yet (it goes out before anything newer).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/terminal_state.h"

namespace quorvel {

// Bytes accepted by WritePort are still waiting for the device.
bool HasUnsent(const TerminalState& st);
// Either stage holds bytes for the port.
bool TxWaiting(const TerminalState& st);
// The unsent bytes go with the connection (a close or a new open); counted in Drops.
void DropUnsent(TerminalState& st);

// The moves themselves, for WritePort and SendUnsent to run under their busy flag. Each hands
// the device what it takes now, never waiting; false when the device failed. A device that has
// taken nothing for WriteStallMs fails the write, with the system's code for a time-out in
// ownCode.
bool SendUnsentNow(TerminalState& st, std::optional<uint32_t>& ownCode);
bool SendBehindUnsent(TerminalState& st, std::string_view text, std::optional<uint32_t>& ownCode);

}  // namespace quorvel
