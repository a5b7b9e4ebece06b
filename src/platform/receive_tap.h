// SPDX-License-Identifier: MIT
// Sees every chunk read from the port, with the tick it arrived at, before the pipeline does.
#pragma once

#include <cstdint>
#include <string>

namespace quorvel {

class ReceiveTap {
 public:
  virtual ~ReceiveTap() = default;
  virtual void Received(uint32_t tick, const std::string& bytes) = 0;
  // After each read step, and from time to time while the line is quiet: a tap that keeps
  // chunks may write them now.
  virtual void Settle(uint32_t tick) { (void)tick; }
};

}  // namespace quorvel
