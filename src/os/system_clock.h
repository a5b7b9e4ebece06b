// SPDX-License-Identifier: MIT
// The monotonic system clock behind Clock.
#pragma once

#include "platform/clock.h"

namespace quorvel {

class SystemClock final : public Clock {
 public:
  uint32_t GetTickCount() override;
  void Sleep(uint32_t ms) override;
};

}  // namespace quorvel
