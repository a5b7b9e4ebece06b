// SPDX-License-Identifier: MIT
// Where received bytes go instead of the receive pipeline while something else holds the line.
#pragma once

#include <string_view>

namespace quorvel {

class ReceiveDivert {
 public:
  virtual ~ReceiveDivert() = default;
  // Room for another read; the pump leaves the bytes in the port while there is none.
  virtual bool Wants() const = 0;
  virtual void Take(std::string_view bytes) = 0;
};

}  // namespace quorvel
