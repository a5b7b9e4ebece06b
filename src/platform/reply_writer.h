// SPDX-License-Identifier: MIT
// Where an answer the peer asked for (the overlay's size) goes: straight to the port, from a
// stage that lies below the port's layer.
#pragma once

#include <string>

namespace quorvel {

class ReplyWriter {
 public:
  virtual ~ReplyWriter() = default;
  virtual void WriteReply(const std::string& bytes) = 0;
};

}  // namespace quorvel
