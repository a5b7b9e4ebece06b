// SPDX-License-Identifier: MIT
// A recording played into the window: its records handed to the receive step as the pump hands
// a read's bytes, paced by the Clock at the recording's own timing (scaled by the speed).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/terminal_state.h"
#include "platform/record_file.h"
#include "transfer/recording.h"

namespace quorvel {

class ReplayPlayer {
 public:
  // speed: 1 as recorded, 2 twice as fast, 0 everything at once (still a tick's budget at a time);
  // a speed above MaxSpeed plays at MaxSpeed.
  ReplayPlayer(TerminalState& st, std::unique_ptr<ByteSource> source, const RecordingSpan& span, double speed);

  // Hands over what is due by now. The milliseconds until more is due (0: at once, and never
  // more than MaxWaitMs, so a gap of any length is a wait that looks again), or -1 once
  // everything has been handed over.
  int Step();
  static constexpr int MaxWaitMs = 1000;
  // A second of the clock is then more than eleven days of the recording.
  static constexpr double MaxSpeed = 1e6;
  void TogglePause();
  bool Paused() const { return paused_; }
  bool Ended() const { return ended_; }
  // Where the replay stands and how long the recording is, in its own time: the length of the
  // whole file as it was at the start, or of what has been read of it since, when it grew.
  int64_t PositionMicros() const;
  int64_t LengthMicros() const { return std::max(span_.LengthMicros(), readMicros_); }
  // The fault that ended the recording early, once the replay has reached it.
  const std::string& Fault() const { return fault_; }

 private:
  int64_t Clocked() const;  // the recording time the clock has reached
  bool Next(std::string& text);

  TerminalState& st_;
  std::unique_ptr<ByteSource> source_;
  RecordingReader reader_;
  RecordingSpan span_;
  double speed_;
  std::optional<Record> pending_;
  bool drained_ = false;  // the reader has nothing more
  bool ended_ = false;
  bool paused_ = false;
  uint32_t anchorTick_;
  int64_t anchorMicros_ = 0;  // recording time at anchorTick_
  int64_t fedMicros_ = 0;     // recording time of the last record handed over
  int64_t readMicros_ = 0;    // the latest recording time read from the file
  std::string fault_;
};

}  // namespace quorvel
