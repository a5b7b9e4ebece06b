// SPDX-License-Identifier: MIT
// When to try a port again that went away while in use.
#include "serial/reconnect_policy.h"

#include <algorithm>

namespace quorvel {

namespace {

int64_t Backoff(int64_t first, int64_t last, int failures) {
  int64_t delay = first;
  for (int i = 0; i < failures && delay < last; ++i) delay *= 2;
  return std::min(delay, last);
}

}  // namespace

void ReconnectPolicy::Start(bool network, uint32_t now) {
  network_ = network;
  failures_ = 0;
  timed_ = network;
  due_ = now + static_cast<uint32_t>(NetworkFirstRetryMs);
}

void ReconnectPolicy::Failed(uint32_t now, bool present) {
  timed_ = network_ || present;
  // The first network try was at NetworkFirstRetryMs already: the next waits twice as long.
  const int64_t delay = network_ ? Backoff(NetworkFirstRetryMs, NetworkLastRetryMs, failures_ + 1)
                                 : Backoff(DeviceFirstRetryMs, DeviceLastRetryMs, failures_);
  ++failures_;
  due_ = now + static_cast<uint32_t>(delay);
}

std::optional<int64_t> ReconnectPolicy::NextTryIn(uint32_t now) const {
  if (!timed_) return std::nullopt;
  // Signed difference across the tick counter's wrap: a due time passed is 0.
  const auto left = static_cast<int32_t>(due_ - now);
  return std::max<int64_t>(left, 0);
}

}  // namespace quorvel
