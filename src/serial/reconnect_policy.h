// SPDX-License-Identifier: MIT
// When to try a port again that went away while in use.
#pragma once

#include <cstdint>
#include <optional>

namespace quorvel {

inline constexpr int64_t NetworkFirstRetryMs = 500;
inline constexpr int64_t NetworkLastRetryMs = 10000;
// A device that is back but does not open yet (its permissions are still being set) is tried
// again at most four times a second, slowing down to every two seconds.
inline constexpr int64_t DeviceFirstRetryMs = 250;
inline constexpr int64_t DeviceLastRetryMs = 2000;

// Ticks are the Clock's (GetTickCount shape). A local device is tried when its watch sees it
// back; the times here are for a network port, and for a device that is there but did not open.
class ReconnectPolicy {
 public:
  void Start(bool network, uint32_t now);
  // A try failed; present: a local device was there (it is then tried again on time).
  void Failed(uint32_t now, bool present);
  // A local device was looked for and is not there: no timed try until it is.
  void Absent() { timed_ = network_; }
  // Milliseconds from now to the next timed try; nothing when only the watch can start one.
  std::optional<int64_t> NextTryIn(uint32_t now) const;
  int Failures() const { return failures_; }

 private:
  bool network_ = false;
  bool timed_ = false;
  int failures_ = 0;
  uint32_t due_ = 0;
};

}  // namespace quorvel
