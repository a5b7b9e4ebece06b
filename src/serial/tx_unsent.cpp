// SPDX-License-Identifier: MIT
// TxUnsent's bookkeeping: what the device took, when it last took any, and what a close drops.
#include "serial/tx_unsent.h"

#include <algorithm>
#include <cerrno>

#include "platform/serial_api.h"
#include "platform/traffic_tap.h"
#include "serial/serial_port.h"

namespace quorvel {

namespace {

constexpr size_t KeptUnsentCapacity = 64 * 1024;

bool Empty(const UnsentBytes& unsent) { return unsent.Sent >= unsent.Bytes.size(); }

void Forget(UnsentBytes& unsent) {
  unsent.Bytes.clear();
  unsent.Sent = 0;
  // A long line's bytes give their memory back once they have gone.
  if (unsent.Bytes.capacity() > KeptUnsentCapacity) unsent.Bytes.shrink_to_fit();
}

// Hands bytes to the device without waiting; taken is how many it took. Lengths beyond what
// one WriteFile can name go in pieces, as long as each piece is taken whole.
bool SendNow(TerminalState& st, std::string_view bytes, size_t& taken) {
  constexpr size_t piece = 1u << 20;
  taken = 0;
  while (taken < bytes.size()) {
    const auto length = static_cast<uint32_t>(std::min(piece, bytes.size() - taken));
    uint32_t written = 0;
    if (!st.Serial->WriteFile(st.PortHandle, reinterpret_cast<const uint8_t*>(bytes.data() + taken), length, written))
      return false;
    if (st.Traffic != nullptr && written > 0)
      st.Traffic->Passed(true, GetTickCount(st), reinterpret_cast<const uint8_t*>(bytes.data() + taken),
                         std::min(written, length));
    taken += std::min(written, length);
    if (written < length) break;
  }
  return true;
}

}  // namespace

bool HasUnsent(const TerminalState& st) { return !Empty(st.TxUnsent); }

bool TxWaiting(const TerminalState& st) { return !st.TxQueue.empty() || HasUnsent(st); }

void DropUnsent(TerminalState& st) {
  if (HasUnsent(st)) ++st.TxUnsent.Drops;
  Forget(st.TxUnsent);
}

bool SendUnsentNow(TerminalState& st, std::optional<uint32_t>& ownCode) {
  UnsentBytes& unsent = st.TxUnsent;
  if (Empty(unsent)) return true;
  size_t taken = 0;
  if (!SendNow(st, std::string_view(unsent.Bytes).substr(unsent.Sent), taken)) return false;
  const uint32_t now = GetTickCount(st);
  if (taken > 0) {
    unsent.Sent += taken;
    unsent.ProgressTick = now;
  }
  if (Empty(unsent)) {
    Forget(unsent);
    unsent.DrainedTick = now;
    return true;
  }
  if (ElapsedSince(st, unsent.ProgressTick) < WriteStallMs) return true;
  ownCode = ETIMEDOUT;
  return false;
}

// With nothing waiting the bytes go straight from the caller's text, and only what the device
// did not take is kept.
bool SendBehindUnsent(TerminalState& st, std::string_view text, std::optional<uint32_t>& ownCode) {
  UnsentBytes& unsent = st.TxUnsent;
  if (!Empty(unsent)) {
    unsent.Bytes.append(text);
    return SendUnsentNow(st, ownCode);
  }
  size_t taken = 0;
  if (!SendNow(st, text, taken)) return false;
  if (taken < text.size()) {
    unsent.Bytes.assign(text.substr(taken));
    unsent.Sent = 0;
    unsent.ProgressTick = GetTickCount(st);
  }
  return true;
}

}  // namespace quorvel
