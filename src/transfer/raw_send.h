// SPDX-License-Identifier: MIT
// A file's bytes sent as they are (no line ends changed, no echo awaited), read a chunk at a time,
// with an optional pause after each byte and after each line, timed by the terminal's clock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/terminal_state.h"
#include "platform/record_file.h"

namespace quorvel {

class RawSend {
 public:
  // What is read of the file at a time, and at most what one step hands to the port.
  static constexpr size_t ChunkBytes = 4096;

  // size is the file's length for the progress (0 when unknown).
  RawSend(std::unique_ptr<ByteSource> source, int64_t size, uint32_t charDelayMs, uint32_t lineDelayMs);

  // Sends what is due now, never waiting: nothing while bytes written before have not been taken
  // by the device or a pause runs. Ends (Done) at the file's end once the port has taken every
  // byte, or with a fault (the file could not be read, the port closed).
  void Step(TerminalState& st);
  // Milliseconds until the next step has something to do (0: at once, as the device takes bytes).
  uint32_t WaitMs(const TerminalState& st) const;

  bool Done() const { return done_; }
  const std::string& Fault() const { return fault_; }
  int64_t Sent() const { return sent_; }
  int64_t Size() const { return size_; }
  // Bytes still to go, for the status line.
  int64_t ToGo() const { return size_ > sent_ ? size_ - sent_ : 0; }

 private:
  bool Fill();
  // How many of the held bytes go in one write, and whether the last of them ends a line.
  size_t Portion(bool& endsLine) const;

  std::unique_ptr<ByteSource> source_;
  int64_t size_;
  uint32_t charDelayMs_, lineDelayMs_;
  std::string held_;  // read from the file, not yet written
  size_t at_ = 0;     // of held_, written already
  bool atEnd_ = false;
  bool waiting_ = false;  // a pause runs until dueTick_
  uint32_t dueTick_ = 0;
  int64_t sent_ = 0;
  bool done_ = false;
  std::string fault_;
};

}  // namespace quorvel
