// SystemSound: the bell returns only once the tone's time has passed, with or without a sound card.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/sound.h"

namespace quorvel {
namespace {

TEST(SystemSound, BeepReturnsNoEarlierThanTheToneEnds) {
  SystemSound sound;
  struct Case { uint32_t hz, ms; } cases[] = {{440, 30}, {0, 5}, {100000, 5}, {440, 0}};
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    sound.Beep(c.hz, c.ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(c.ms)) << c.hz << " Hz";
  }
}

}  // namespace
}  // namespace quorvel
