// SPDX-License-Identifier: MIT
// What every fuzz target uses: an invariant check that aborts, and a reader of the fuzz input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace quorvel::fuzz {

inline void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// Reads the fuzz input front to back; zeros once it runs out.
struct Reader {
  const uint8_t* Data;
  size_t Size;
  size_t Pos = 0;
  bool Done() const { return Pos >= Size; }
  uint8_t Byte() { return Pos < Size ? Data[Pos++] : 0; }
  uint32_t Word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w = w << 8 | Byte();
    return w;
  }
};

}  // namespace quorvel::fuzz
