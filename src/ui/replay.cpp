// SPDX-License-Identifier: MIT
// ReplayPlayer: records due by the clock go through the same receive step as the port's reads.
#include "ui/replay.h"

#include <algorithm>
#include <cmath>

#include "serial/receive_pump.h"

namespace quorvel {

ReplayPlayer::ReplayPlayer(TerminalState& st, std::unique_ptr<ByteSource> source, const RecordingSpan& span,
                           double speed)
    : st_(st),
      source_(std::move(source)),
      reader_(*source_),
      span_(span),
      speed_(std::min(speed, MaxSpeed)),
      anchorTick_(GetTickCount(st)) {}

int64_t ReplayPlayer::Clocked() const {
  if (paused_) return anchorMicros_;
  // Beyond every time a record can carry (2^32 seconds), so the conversion stays defined.
  constexpr double Beyond = 1e17;
  const double ran = static_cast<double>(ElapsedSince(st_, anchorTick_)) * 1000.0 * speed_;
  return anchorMicros_ + static_cast<int64_t>(std::min(ran, Beyond));
}

int64_t ReplayPlayer::PositionMicros() const {
  if (ended_) return LengthMicros();
  return std::clamp<int64_t>(speed_ == 0 ? fedMicros_ : Clocked(), 0, LengthMicros());
}

void ReplayPlayer::TogglePause() {
  if (ended_) return;
  // Read before paused_ flips: otherwise pausing would lose the time just run, and resuming would
  // count the pause.
  anchorMicros_ = Clocked();
  anchorTick_ = GetTickCount(st_);
  paused_ = !paused_;
}

// The next record's bytes, when it is due.
bool ReplayPlayer::Next(std::string& text) {
  if (!pending_ && !drained_) {
    Record r;
    const RecordingReader::Step step = reader_.Next(r);
    if (step == RecordingReader::Step::Record) {
      readMicros_ = std::max(readMicros_, r.Micros - span_.FirstMicros);
      pending_ = std::move(r);
    } else {
      drained_ = true;
    }
    if (step == RecordingReader::Step::Fault) fault_ = reader_.Fault();
  }
  if (!pending_) return false;
  const int64_t at = pending_->Micros - span_.FirstMicros;
  if (speed_ != 0 && at > Clocked()) return false;
  fedMicros_ = std::max(fedMicros_, at);
  text = std::move(pending_->Bytes);
  pending_.reset();
  return true;
}

int ReplayPlayer::Step() {
  if (ended_) return -1;
  if (paused_) return 0;
  ReceiveStep(st_, [this](std::string& text) { return Next(text); });
  if (!st_.RxCarry.empty()) return 0;
  if (drained_ && !pending_) {
    ended_ = true;
    return -1;
  }
  if (!pending_ || speed_ == 0) return 0;
  // Bounded before the conversion: a gap of weeks is a wait of MaxWaitMs, looked at again then.
  const double wait = static_cast<double>(pending_->Micros - span_.FirstMicros - Clocked()) / 1000.0 / speed_;
  return static_cast<int>(std::clamp(std::ceil(wait), 0.0, double{MaxWaitMs}));
}

}  // namespace quorvel
