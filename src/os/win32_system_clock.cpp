// SPDX-License-Identifier: MIT
// SystemClock over the performance counter: GetTickCount itself moves in steps of 10-16 ms, too
// coarse for the 5 ms pump.
#include <windows.h>

#include "os/system_clock.h"

namespace quorvel {
namespace {

uint64_t CounterHz() {
  LARGE_INTEGER hz{};
  ::QueryPerformanceFrequency(&hz);
  return hz.QuadPart > 0 ? static_cast<uint64_t>(hz.QuadPart) : 1000u;
}

}  // namespace

uint32_t SystemClock::GetTickCount() {
  static const uint64_t hz = CounterHz();
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  const auto ticks = static_cast<uint64_t>(now.QuadPart);
  // Whole seconds and the rest apart, so that the product never overflows.
  const uint64_t ms = ticks / hz * 1000u + ticks % hz * 1000u / hz;
  return static_cast<uint32_t>(ms);
}

void SystemClock::Sleep(uint32_t ms) { ::Sleep(ms); }

}  // namespace quorvel
