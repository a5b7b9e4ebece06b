// SPDX-License-Identifier: MIT
// SystemSound: a square-wave tone on ALSA's default device, played on a thread of its own.
#include "os/system_sound.h"

#include <algorithm>
#include <utility>
#include <vector>

#ifdef QUORVEL_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace quorvel {
namespace {

#ifdef QUORVEL_HAVE_ALSA
void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// The default device, ready for 16-bit mono at rate with about 50 ms of buffer; nullptr when it
// cannot be used. Opened without blocking, so a busy device is a failure, not a wait.
snd_pcm_t* OpenPcm(unsigned rate) {
  // Without a sound card ALSA would print its complaints on stderr; a missing bell is not news.
  snd_lib_error_set_handler(SilentAlsaErrors);
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
  if (snd_pcm_nonblock(pcm, 0) < 0 ||
      snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, rate, 1, 50000) < 0) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  return pcm;
}
#endif

}  // namespace

void FillSquareWave(int16_t* out, size_t count, uint64_t firstFrame, uint32_t frequencyHz, uint32_t rateHz,
                    int16_t level) {
  // Half period k covers the frames n with floor(n * 2f / rate) == k.
  const uint64_t halves = 2ull * frequencyHz;
  for (size_t i = 0; i < count; ++i)
    out[i] = ((firstFrame + i) * halves / rateHz) % 2 ? static_cast<int16_t>(-level) : level;
}

bool PlayAlsaTone([[maybe_unused]] uint32_t frequencyHz, [[maybe_unused]] uint32_t durationMs,
                  [[maybe_unused]] const std::atomic<bool>& stop) {
#ifdef QUORVEL_HAVE_ALSA
  constexpr unsigned Rate = 48000;
  constexpr int16_t Level = 6000;
  snd_pcm_t* pcm = OpenPcm(Rate);
  if (pcm == nullptr) return false;
  const uint32_t hz = std::clamp<uint32_t>(frequencyHz, 20, Rate / 2);
  const uint64_t total = static_cast<uint64_t>(Rate) * durationMs / 1000;
  std::vector<int16_t> chunk(1024);
  bool ok = true;
  for (uint64_t done = 0; ok && done < total && !stop;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), total - done));
    FillSquareWave(chunk.data(), n, done, hz, Rate, Level);
    snd_pcm_sframes_t w = snd_pcm_writei(pcm, chunk.data(), n);
    if (w < 0) w = snd_pcm_recover(pcm, static_cast<int>(w), 1) < 0 ? -1 : 0;
    if (w < 0) ok = false;
    else done += static_cast<uint64_t>(w);
  }
  if (ok && !stop) snd_pcm_drain(pcm);
  else snd_pcm_drop(pcm);
  snd_pcm_close(pcm);
  return true;
#else
  return false;
#endif
}

SystemSound::SystemSound(Clock& clock, std::function<void()> fallback, TonePlayer player)
    : clock_(clock), fallback_(std::move(fallback)), player_(std::move(player)) {}

SystemSound::~SystemSound() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  stop_ = true;
  wake_.notify_one();
  if (worker_.joinable()) worker_.join();
}

void SystemSound::Beep(uint32_t frequencyHz, uint32_t durationMs) {
  const uint32_t now = clock_.GetTickCount();
  if (sounding_ && now - startTick_ < lengthMs_) return;
  sounding_ = true;
  startTick_ = now;
  lengthMs_ = durationMs;
  {
    std::lock_guard lock(mutex_);
    // A tone not yet taken (the thread still busy past the clock's end) is replaced, never queued.
    pending_ = Tone{frequencyHz, durationMs};
  }
  wake_.notify_one();
  if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
}

void SystemSound::Run() {
  for (;;) {
    Tone tone{};
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return quit_ || pending_.has_value(); });
      if (quit_) return;
      tone = *std::exchange(pending_, std::nullopt);
    }
    const bool played = tone.Hz > 0 && player_ && player_(tone.Hz, tone.Ms, stop_);
    if (!played && fallback_) fallback_();
  }
}

}  // namespace quorvel
