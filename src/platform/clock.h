// SPDX-License-Identifier: MIT
// Millisecond tick source, in the shape of GetTickCount: an unsigned 32-bit count that wraps.
#pragma once

#include <cstdint>

namespace quorvel {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint32_t GetTickCount() = 0;
  // Blocks the calling thread; only shut-down uses it.
  virtual void Sleep(uint32_t ms) = 0;
};

}  // namespace quorvel
