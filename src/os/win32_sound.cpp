// SPDX-License-Identifier: MIT
// The bell through waveOut: the whole tone in one buffer, waited for in short slices so that a
// stop is heard at once.
#include "os/win32_sound.h"

#include <windows.h>
// after windows.h, whose types it uses
#include <mmsystem.h>

#include <algorithm>
#include <vector>

#include "os/system_sound.h"

namespace quorvel {

bool PlayWaveOutTone(uint32_t frequencyHz, uint32_t durationMs, const std::atomic<bool>& stop) {
  constexpr uint32_t Rate = 48000;
  constexpr int16_t Level = 6000;
  constexpr uint32_t LongestMs = 10000;
  constexpr DWORD SliceMs = 5;
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 1;
  format.nSamplesPerSec = Rate;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 2;
  format.nAvgBytesPerSec = Rate * 2;
  HANDLE done = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (done == nullptr) return false;
  HWAVEOUT device = nullptr;
  if (::waveOutOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(done), 0, CALLBACK_EVENT) !=
      MMSYSERR_NOERROR) {
    ::CloseHandle(done);
    return false;
  }
  const uint32_t hz = std::clamp<uint32_t>(frequencyHz, 20, Rate / 2);
  std::vector<int16_t> samples(static_cast<size_t>(Rate) * std::min(durationMs, LongestMs) / 1000);
  FillSquareWave(samples.data(), samples.size(), 0, hz, Rate, Level);
  WAVEHDR header{};
  header.lpData = reinterpret_cast<LPSTR>(samples.data());
  header.dwBufferLength = static_cast<DWORD>(samples.size() * sizeof(int16_t));
  bool played = false;
  if (!samples.empty() && ::waveOutPrepareHeader(device, &header, sizeof header) == MMSYSERR_NOERROR) {
    if (::waveOutWrite(device, &header, sizeof header) == MMSYSERR_NOERROR) {
      played = true;
      // The event also fires when the device opens; the header's flag says when the tone is over.
      const auto over = [&header] { return (*static_cast<volatile DWORD*>(&header.dwFlags) & WHDR_DONE) != 0; };
      while (!over() && !stop) ::WaitForSingleObject(done, SliceMs);
      if (!over()) ::waveOutReset(device);
    }
    ::waveOutUnprepareHeader(device, &header, sizeof header);
  }
  ::waveOutClose(device);
  ::CloseHandle(done);
  return played;
}

}  // namespace quorvel
