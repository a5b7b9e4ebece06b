// SPDX-License-Identifier: MIT
// A recording's bytes written out by hand, as the ttyrec format lays them (each record's second,
// microsecond and length, little-endian, then its bytes), to check the code's files against.
#pragma once

#include <cstdint>
#include <string>

namespace quorvel::test {

inline std::string Le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

inline std::string TtyrecHeader(uint32_t sec, uint32_t usec, uint32_t length) {
  return Le32(sec) + Le32(usec) + Le32(length);
}

inline std::string TtyrecRecord(uint32_t sec, uint32_t usec, const std::string& bytes) {
  return TtyrecHeader(sec, usec, static_cast<uint32_t>(bytes.size())) + bytes;
}

}  // namespace quorvel::test
