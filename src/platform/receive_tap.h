// Sees every chunk read from the port, with the tick it arrived at, before the pipeline does.
#pragma once

#include <cstdint>
#include <string>

namespace quorvel {

class ReceiveTap {
 public:
  virtual ~ReceiveTap() = default;
  virtual void Received(uint32_t tick, const std::string& bytes) = 0;
};

}  // namespace quorvel
