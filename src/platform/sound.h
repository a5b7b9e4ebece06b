// The bell: a tone that returns only when it has ended.
#pragma once

#include <cstdint>

namespace quorvel {

class Sound {
 public:
  virtual ~Sound() = default;
  virtual void Beep(uint32_t frequencyHz, uint32_t durationMs) = 0;
};

// ALSA's default device where the build has ALSA and the device opens; otherwise the
// system bell followed by a wait of the tone's length.
class SystemSound final : public Sound {
 public:
  void Beep(uint32_t frequencyHz, uint32_t durationMs) override;
};

}  // namespace quorvel
