// SPDX-License-Identifier: MIT
// RecordingSerial: the reads and writes, kept as they pass.
#include "support/recording_serial.h"

namespace quorvel::test {

bool RecordingSerial::ReadFile(int h, uint8_t* buffer, uint32_t size, uint32_t& count) {
  const bool ok = real_.ReadFile(h, buffer, size, count);
  if (ok && count > 0) {
    const std::string bytes(reinterpret_cast<const char*>(buffer), count);
    if (KeepEvents) Events.push_back({false, clock_.GetTickCount(), bytes});
    Received += bytes;
  }
  return ok;
}

// What the device took, which may be less than was offered: the rest is offered again later.
bool RecordingSerial::WriteFile(int h, const uint8_t* bytes, uint32_t length, uint32_t& written) {
  const bool ok = real_.WriteFile(h, bytes, length, written);
  if (ok && written > 0) {
    const std::string sent(reinterpret_cast<const char*>(bytes), written);
    if (!KeepEvents) return ok;
    Events.push_back({true, clock_.GetTickCount(), sent});
    Writes.push_back(sent);
  }
  return ok;
}

std::string RecordingSerial::ReceivedSince(size_t from) const {
  std::string all;
  for (size_t i = from; i < Events.size(); ++i)
    if (!Events[i].IsWrite) all += Events[i].Bytes;
  return all;
}

}  // namespace quorvel::test
