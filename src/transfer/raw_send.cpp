// SPDX-License-Identifier: MIT
// RawSend: the file a chunk at a time, behind what the device has not taken, with its pauses.
#include "transfer/raw_send.h"

#include <algorithm>
#include <utility>

#include "serial/serial_port.h"
#include "serial/tx_unsent.h"

namespace quorvel {

RawSend::RawSend(std::unique_ptr<ByteSource> source, int64_t size, uint32_t charDelayMs, uint32_t lineDelayMs)
    : source_(std::move(source)), size_(size), charDelayMs_(charDelayMs), lineDelayMs_(lineDelayMs) {}

bool RawSend::Fill() {
  if (at_ < held_.size() || atEnd_) return true;
  held_.resize(ChunkBytes);
  size_t count = 0;
  if (!source_->Read(held_.data(), held_.size(), count)) {
    held_.clear();
    fault_ = "the file could not be read: " + source_->Error();
    return false;
  }
  held_.resize(count);
  at_ = 0;
  if (count == 0) atEnd_ = true;
  return true;
}

// A line ends at LF, and at a CR that no LF follows (a CR at a chunk's end counts as one).
size_t RawSend::Portion(bool& endsLine) const {
  endsLine = false;
  const size_t left = held_.size() - at_;
  if (charDelayMs_ == 0 && lineDelayMs_ == 0) return left;
  for (size_t i = at_; i < held_.size(); ++i) {
    const bool end = held_[i] == '\n' || (held_[i] == '\r' && (i + 1 == held_.size() || held_[i + 1] != '\n'));
    if (charDelayMs_ != 0 || end) {
      endsLine = end;
      return i - at_ + 1;
    }
  }
  return left;
}

void RawSend::Step(TerminalState& st) {
  if (done_) return;
  if (!st.Online) {
    done_ = true;
    fault_ = "the port closed";
    return;
  }
  // Nothing new goes behind bytes the device has not taken, whoever wrote them.
  if (HasUnsent(st)) return;
  if (waiting_ && static_cast<int32_t>(GetTickCount(st) - dueTick_) < 0) return;
  waiting_ = false;
  if (!Fill()) {
    done_ = true;
    return;
  }
  if (atEnd_) {
    done_ = true;
    return;
  }
  bool endsLine = false;
  const size_t n = Portion(endsLine);
  if (!WritePort(st, std::string_view(held_).substr(at_, n))) {
    done_ = true;
    fault_ = "the port closed";
    return;
  }
  at_ += n;
  sent_ += static_cast<int64_t>(n);
  const uint32_t pause = charDelayMs_ + (endsLine ? lineDelayMs_ : 0);
  if (pause != 0) {
    waiting_ = true;
    dueTick_ = GetTickCount(st) + pause;
  }
}

uint32_t RawSend::WaitMs(const TerminalState& st) const {
  if (!waiting_) return 0;
  const int32_t left = static_cast<int32_t>(dueTick_ - GetTickCount(st));
  return left > 0 ? static_cast<uint32_t>(left) : 0;
}

}  // namespace quorvel
