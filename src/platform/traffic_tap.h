// SPDX-License-Identifier: MIT
// Sees the bytes read from and written to the port, in order, as they pass: the hex view's ring.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

class TrafficTap {
 public:
  virtual ~TrafficTap() = default;
  // Called once a chunk, with the tick it passed at; must be cheap (the line's speed depends on it).
  virtual void Passed(bool sent, uint32_t tick, const uint8_t* bytes, size_t count) = 0;
};

}  // namespace quorvel
