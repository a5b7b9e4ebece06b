// SPDX-License-Identifier: MIT
// The bell: a tone started without waiting for it, at most one sounding at a time.
#pragma once

#include <cstdint>

namespace quorvel {

class Sound {
 public:
  virtual ~Sound() = default;
  // Starts a tone and returns at once.
  virtual void Beep(uint32_t frequencyHz, uint32_t durationMs) = 0;
};

}  // namespace quorvel
