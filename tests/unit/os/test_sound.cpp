// SPDX-License-Identifier: MIT
// SystemSound: the bell never waits for its tone, rings at most once per tone, and plays 440 Hz.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "engine/char_output.h"
#include "engine/terminal_state.h"
#include "os/system_sound.h"
#include "platform/sound.h"
#include "support/fakes.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// A sound device whose tones last until the test lets them end.
class HeldPlayer {
 public:
  TonePlayer Player() {
    return [this](uint32_t hz, uint32_t ms, const std::atomic<bool>& stop) {
      std::unique_lock lock(mutex_);
      started_.push_back({hz, ms});
      changed_.notify_all();
      // Bounded, so that a Beep that waited for its tone fails the test instead of hanging it.
      changed_.wait_for(lock, 30s, [&] { return released_ >= started_.size() || stop; });
      ++finished_;
      changed_.notify_all();
      return available_;
    };
  }
  void ReleaseOne() {
    std::lock_guard lock(mutex_);
    ++released_;
    changed_.notify_all();
  }
  bool WaitStarted(size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return started_.size() >= n; });
  }
  bool WaitFinished(size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return finished_ >= n; });
  }
  size_t Started() {
    std::lock_guard lock(mutex_);
    return started_.size();
  }
  size_t Finished() {
    std::lock_guard lock(mutex_);
    return finished_;
  }
  std::vector<FakeSound::Tone> Tones() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  bool available_ = true;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<FakeSound::Tone> started_;
  size_t released_ = 0;
  size_t finished_ = 0;
};

TEST(SystemSound, BeepReturnsWhileTheToneStillSounds) {
  FakeClock clock;
  HeldPlayer device;
  SystemSound sound(clock, {}, device.Player());
  sound.Beep(440, 250);
  ASSERT_TRUE(device.WaitStarted(1));
  EXPECT_EQ(device.Finished(), 0u) << "Beep came back before its tone ended";
  device.ReleaseOne();
  ASSERT_TRUE(device.WaitFinished(1));
  EXPECT_EQ(device.Tones()[0].Hz, 440u);
  EXPECT_EQ(device.Tones()[0].Ms, 250u);
}

TEST(SystemSound, AtMostOneTonePerToneLength) {
  FakeClock clock;
  HeldPlayer device;
  SystemSound sound(clock, {}, device.Player());
  sound.Beep(440, 250);
  ASSERT_TRUE(device.WaitStarted(1));
  for (uint32_t step : {0u, 0u, 100u, 149u}) {  // up to 249 ms after the first
    clock.Now += step;
    for (int i = 0; i < 100; ++i) sound.Beep(440, 250);
  }
  device.ReleaseOne();
  ASSERT_TRUE(device.WaitFinished(1));
  clock.Now += 1;  // 250 ms after the first: the next one rings
  sound.Beep(880, 250);
  sound.Beep(440, 250);
  ASSERT_TRUE(device.WaitStarted(2));
  device.ReleaseOne();
  ASSERT_TRUE(device.WaitFinished(2));
  EXPECT_EQ(device.Tones()[1].Hz, 880u) << "BELs while the tone sounded were queued";
  EXPECT_EQ(device.Started(), 2u);
}

// The clock says the last tone is over but the device has not finished it: the next tone waits
// for the device, and a third arriving meanwhile replaces it rather than queueing behind it.
TEST(SystemSound, ALateDeviceGetsOneToneNotABacklog) {
  FakeClock clock;
  HeldPlayer device;
  SystemSound sound(clock, {}, device.Player());
  sound.Beep(440, 250);
  ASSERT_TRUE(device.WaitStarted(1));
  clock.Now += 250;
  sound.Beep(300, 250);
  clock.Now += 250;
  sound.Beep(500, 250);
  device.ReleaseOne();
  device.ReleaseOne();
  ASSERT_TRUE(device.WaitFinished(2));
  clock.Now += 250;
  sound.Beep(440, 100);
  ASSERT_TRUE(device.WaitStarted(3));
  device.ReleaseOne();
  ASSERT_TRUE(device.WaitFinished(3));
  const auto tones = device.Tones();
  EXPECT_EQ(tones[1].Hz, 500u);
  EXPECT_EQ(tones[2].Ms, 100u);
}

TEST(SystemSound, TheFallbackRingsWhereNoTonePlays) {
  FakeClock clock;
  HeldPlayer device;
  device.available_ = false;
  std::promise<void> rung;
  SystemSound sound(
      clock, [&] { rung.set_value(); }, device.Player());
  sound.Beep(440, 250);
  device.ReleaseOne();
  EXPECT_EQ(rung.get_future().wait_for(30s), std::future_status::ready);
}

TEST(SystemSound, BelsThroughCharacterOutputRingOncePerTone) {
  FakeClock clock;
  HeldPlayer device;
  SystemSound sound(clock, {}, device.Player());
  TerminalState st;
  st.SysClock = &clock;
  st.SysSound = &sound;
  for (int i = 0; i < 1000; ++i) EmitChar(st, 7);
  ASSERT_TRUE(device.WaitStarted(1));
  device.ReleaseOne();
  ASSERT_TRUE(device.WaitFinished(1));
  EXPECT_EQ(device.Started(), 1u);
  EXPECT_EQ(st.CurCol, 1);
  EXPECT_EQ(st.LastChar, 7);
}

TEST(SquareWave, FourHundredFortyHertzAtFortyEightKilohertz) {
  struct Case {
    uint32_t hz, rate;
  } cases[] = {{440, 48000}, {440, 44100}, {1000, 48000}, {20, 48000}, {7919, 48000}};
  for (const Case& c : cases) {
    std::vector<int16_t> second(c.rate);
    // In two pieces, as the player fills its chunks: the wave runs on across them.
    FillSquareWave(second.data(), 1000, 0, c.hz, c.rate, 100);
    FillSquareWave(second.data() + 1000, c.rate - 1000, 1000, c.hz, c.rate, 100);
    int changes = 0;
    for (size_t i = 1; i < second.size(); ++i) changes += second[i] != second[i - 1];
    const double hz = (changes + 1) / 2.0;  // the first half starts at frame 0
    EXPECT_NEAR(hz, c.hz, c.hz * 0.005) << c.hz << " Hz at " << c.rate;
    EXPECT_EQ(second[0], 100);
    for (int16_t s : second) ASSERT_TRUE(s == 100 || s == -100);
  }
}

}  // namespace
}  // namespace quorvel::test
