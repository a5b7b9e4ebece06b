// SPDX-License-Identifier: MIT
// Bytes given by their values, for the protocol tests that spell out what goes on the wire:
// B({Iac, Sb, ComPort, ...}).
#pragma once

#include <initializer_list>
#include <string>

namespace quorvel::test {

inline std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

}  // namespace quorvel::test
