// SystemSound: a square-wave tone on ALSA's default device, or the terminal bell and a wait.
#include "platform/sound.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#ifdef QUORVEL_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace quorvel {
namespace {

uint64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// Sleeps until deadline, so every path returns no earlier than the tone would have ended.
void WaitUntil(uint64_t deadlineNs) {
  for (uint64_t now = NowNs(); now < deadlineNs; now = NowNs()) {
    const uint64_t left = deadlineNs - now;
    timespec ts{static_cast<time_t>(left / 1000000000u), static_cast<long>(left % 1000000000u)};
    nanosleep(&ts, nullptr);
  }
}

void RingTerminalBell() {
  const int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;  // no controlling terminal: the wait alone stands for the tone
  [[maybe_unused]] const ssize_t n = ::write(fd, "\a", 1);
  ::close(fd);
}

#ifdef QUORVEL_HAVE_ALSA
void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// Plays the tone to its end; false when the device could not be used at all.
bool PlayAlsa(uint32_t frequencyHz, uint32_t durationMs) {
  // Without a sound card ALSA would print its complaints on stderr; a missing bell is not news.
  snd_lib_error_set_handler(SilentAlsaErrors);
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return false;
  constexpr unsigned Rate = 48000;
  constexpr int16_t Level = 6000;
  if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, Rate, 1,
                         50000) < 0) {
    snd_pcm_close(pcm);
    return false;
  }
  const uint64_t total = static_cast<uint64_t>(Rate) * durationMs / 1000;
  const uint64_t half = std::max<uint64_t>(1, Rate / (2 * std::clamp<uint32_t>(frequencyHz, 20, Rate / 2)));
  std::vector<int16_t> chunk(1024);
  bool ok = true;
  for (uint64_t done = 0; ok && done < total;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), total - done));
    for (size_t i = 0; i < n; ++i) chunk[i] = ((done + i) / half) % 2 ? -Level : Level;
    snd_pcm_sframes_t w = snd_pcm_writei(pcm, chunk.data(), n);
    if (w < 0) w = snd_pcm_recover(pcm, static_cast<int>(w), 1) < 0 ? -1 : 0;
    if (w < 0) ok = false;
    else done += static_cast<uint64_t>(w);
  }
  if (ok) snd_pcm_drain(pcm);
  snd_pcm_close(pcm);
  return true;
}
#endif

}  // namespace

void SystemSound::Beep(uint32_t frequencyHz, uint32_t durationMs) {
  const uint64_t deadline = NowNs() + static_cast<uint64_t>(durationMs) * 1000000u;
  bool played = false;
#ifdef QUORVEL_HAVE_ALSA
  if (frequencyHz > 0) played = PlayAlsa(frequencyHz, durationMs);
#endif
  if (!played) RingTerminalBell();
  WaitUntil(deadline);
}

}  // namespace quorvel
