// SPDX-License-Identifier: MIT
// The upload pacer's timer (Timer4), whose interval the pacer changes as it goes.
#pragma once

#include <cstdint>

namespace quorvel {

class PacerTimer {
 public:
  virtual ~PacerTimer() = default;
  // A different value restarts the timer with the new period; the same value changes nothing.
  virtual void SetInterval(int32_t ms) = 0;
};

}  // namespace quorvel
