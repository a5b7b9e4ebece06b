// SPDX-License-Identifier: MIT
// The 16 colours of the text screen, as 0xRRGGBB.
#pragma once

#include <array>
#include <cstdint>

namespace quorvel {

inline constexpr std::array<uint32_t, 16> Palette = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x8080FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

}  // namespace quorvel
