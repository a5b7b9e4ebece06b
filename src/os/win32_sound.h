// SPDX-License-Identifier: MIT
// The bell's tone on Windows' default wave device.
#pragma once

#include <atomic>
#include <cstdint>

namespace quorvel {

// Plays one square-wave tone on the default wave device, on the calling thread (SystemSound's
// own), giving up early once stop is set; false when no device could play it.
bool PlayWaveOutTone(uint32_t frequencyHz, uint32_t durationMs, const std::atomic<bool>& stop);

}  // namespace quorvel
