// SPDX-License-Identifier: MIT
// Throughput of the receive pipeline (FeedByte) on typical peer output, in bytes per second.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "engine/terminal_state.h"
#include "graphics/overlay_canvas.h"
#include "os/system_clock.h"
#include "pipeline/receive_pipeline.h"
#include "platform/clock.h"
#include "surface/history.h"

namespace {

using quorvel::TerminalState;

constexpr size_t InputSize = 1 << 20;

char Letter(std::mt19937& rng) { return static_cast<char>('a' + rng() % 26); }

// 79 letters and CR LF per line.
std::string PlainLines() {
  std::mt19937 rng(1);
  std::string s;
  while (s.size() < InputSize) {
    for (int i = 0; i < 79; ++i) s += Letter(rng);
    s += "\r\n";
  }
  return s;
}

// Ten words per line, each in a colour of its own.
std::string ColouredWords() {
  std::mt19937 rng(2);
  std::string s;
  while (s.size() < InputSize) {
    for (int w = 0; w < 10; ++w) {
      s += "\x1b[3" + std::to_string(rng() % 8) + "m";
      for (int i = 0, n = 3 + static_cast<int>(rng() % 4); i < n; ++i) s += Letter(rng);
      s += ' ';
    }
    s += "\r\n";
  }
  return s;
}

// A one-letter line after another: every LF scrolls the whole screen.
std::string ScrollingLines() {
  std::string s;
  while (s.size() < InputSize) s += "y\n";
  return s;
}

// Ten letters at a random place, again and again.
std::string PositionedText() {
  std::mt19937 rng(4);
  std::string s;
  while (s.size() < InputSize) {
    s += "\x1b[" + std::to_string(1 + rng() % 24) + ";" + std::to_string(1 + rng() % 80) + "H";
    for (int i = 0; i < 10; ++i) s += Letter(rng);
  }
  return s;
}

// With history: the window's ring at its default length behind the store, full before timing.
void Feed(benchmark::State& state, const std::string& input, bool history = false) {
  quorvel::SystemClock clock;
  quorvel::OverlayCanvas overlay(640, 288);
  TerminalState st;
  quorvel::ScrollHistory ring;
  if (history) {
    st.Screen.SetHistory(&ring);
    for (unsigned char b : input) quorvel::FeedByte(st, b);
  }
  st.SysClock = &clock;
  st.GfxCanvas = &overlay;  // the command window stays absent, as when it is hidden
  for (auto _ : state) {
    for (unsigned char b : input) quorvel::FeedByte(st, b);
    benchmark::DoNotOptimize(st.Screen.At(1, 1));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

void BM_PlainLines(benchmark::State& state) { Feed(state, PlainLines()); }
void BM_ColouredWords(benchmark::State& state) { Feed(state, ColouredWords()); }
void BM_ScrollingLines(benchmark::State& state) { Feed(state, ScrollingLines()); }
void BM_PositionedText(benchmark::State& state) { Feed(state, PositionedText()); }
void BM_PlainLinesWithHistory(benchmark::State& state) { Feed(state, PlainLines(), true); }
void BM_ScrollingLinesWithHistory(benchmark::State& state) { Feed(state, ScrollingLines(), true); }

BENCHMARK(BM_PlainLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColouredWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollingLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PositionedText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLinesWithHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollingLinesWithHistory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
