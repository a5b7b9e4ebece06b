// SPDX-License-Identifier: MIT
// Receive throughput with the command window hidden and shown, on escape-heavy peer output.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <random>
#include <string>

#include "engine/terminal_state.h"
#include "graphics/overlay_canvas.h"
#include "os/system_clock.h"
#include "pipeline/receive_pipeline.h"
#include "platform/clock.h"
#include "ui/Unit2.h"

namespace {

using quorvel::TerminalState;

constexpr size_t InputSize = 1 << 20;
constexpr size_t ReadChunk = 4096;

// Ten words per line, each in a colour of its own: about one sequence every six bytes.
std::string ColouredWords() {
  std::mt19937 rng(2);
  std::string s;
  while (s.size() < InputSize) {
    for (int w = 0; w < 10; ++w) {
      s += "\x1b[3" + std::to_string(rng() % 8) + "m";
      for (int i = 0, n = 3 + static_cast<int>(rng() % 4); i < n; ++i) s += static_cast<char>('a' + rng() % 26);
      s += ' ';
    }
    s += "\r\n";
  }
  return s;
}

// As the program takes it: one read's worth through the pipeline, then back to the event loop,
// where the list is brought up to date and drawn.
void Feed(benchmark::State& state, bool shown) {
  quorvel::SystemClock clock;
  quorvel::OverlayCanvas overlay(640, 288);
  quorvel::TForm2 form2;
  if (shown) form2.show();
  QCoreApplication::processEvents();
  TerminalState st;
  st.SysClock = &clock;
  st.GfxCanvas = &overlay;
  st.Commands = &form2.View();
  const std::string input = ColouredWords();
  for (auto _ : state) {
    for (size_t at = 0; at < input.size(); at += ReadChunk) {
      const size_t end = std::min(input.size(), at + ReadChunk);
      for (size_t i = at; i < end; ++i) quorvel::FeedByte(st, static_cast<uint8_t>(input[i]));
      QCoreApplication::processEvents();
    }
    benchmark::DoNotOptimize(st.Screen.At(1, 1));
  }
  form2.FlushList();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
  state.counters["reports"] = static_cast<double>(st.CommandCount);
}

void BM_EscapeHeavyWindowHidden(benchmark::State& state) { Feed(state, false); }
void BM_EscapeHeavyWindowShown(benchmark::State& state) { Feed(state, true); }

BENCHMARK(BM_EscapeHeavyWindowHidden)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EscapeHeavyWindowShown)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
