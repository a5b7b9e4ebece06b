// SPDX-License-Identifier: MIT
// The system bell: a square-wave tone on ALSA's default device, played on a thread of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/clock.h"
#include "platform/sound.h"

namespace quorvel {

// Plays one tone to its end on the calling thread, giving up early once stop is set; false when
// no device could play it.
using TonePlayer = std::function<bool(uint32_t frequencyHz, uint32_t durationMs, const std::atomic<bool>& stop)>;

// Frames [firstFrame, firstFrame + count) of a square wave of frequencyHz at rateHz, +level then
// -level. Each half period is rounded to whole frames where it ends, so the wave keeps the exact
// frequency on average (48 kHz has no whole half period for 440 Hz).
void FillSquareWave(int16_t* out, size_t count, uint64_t firstFrame, uint32_t frequencyHz, uint32_t rateHz,
                    int16_t level);

// The tone on ALSA's default device; false at once where the build has no ALSA or no device opens.
bool PlayAlsaTone(uint32_t frequencyHz, uint32_t durationMs, const std::atomic<bool>& stop);

// The bell of the real program. Beep never waits: the tone plays on a thread of its own. A Beep
// while the last tone still sounds (by clock, its duration since it started) is dropped, so a
// flood of BELs rings once per tone length. Where the tone cannot play, fallback is called
// (from the sound thread) instead: the desktop's own bell, say.
class SystemSound final : public Sound {
 public:
  SystemSound(Clock& clock, std::function<void()> fallback, TonePlayer player = PlayAlsaTone);
  ~SystemSound() override;
  SystemSound(const SystemSound&) = delete;
  SystemSound& operator=(const SystemSound&) = delete;

  void Beep(uint32_t frequencyHz, uint32_t durationMs) override;

 private:
  struct Tone {
    uint32_t Hz, Ms;
  };
  void Run();

  Clock& clock_;
  const std::function<void()> fallback_;
  const TonePlayer player_;
  // The caller's side: when the last tone started and how long it sounds.
  bool sounding_ = false;
  uint32_t startTick_ = 0;
  uint32_t lengthMs_ = 0;
  // Shared with the sound thread: the one tone waiting to play.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Tone> pending_;
  bool quit_ = false;
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

}  // namespace quorvel
