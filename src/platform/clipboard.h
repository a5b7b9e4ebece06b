// SPDX-License-Identifier: MIT
// The system clipboard's text, as code page 437 bytes.
#pragma once

#include <string>

namespace quorvel {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual bool HasText() = 0;
  // The text converted to code page 437 ("?" for characters it lacks). May throw on a fault.
  virtual std::string Text() = 0;
};

}  // namespace quorvel
