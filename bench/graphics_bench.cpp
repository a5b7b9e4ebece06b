// SPDX-License-Identifier: MIT
// Graphics commands per second through the receive pipeline, and the cost of the heaviest commands.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <utility>
#include <vector>
#include "bench_main.h"

#include "engine/terminal_state.h"
#include "graphics/gfx_overlay.h"
#include "graphics/overlay_canvas.h"
#include "os/system_clock.h"
#include "pipeline/receive_pipeline.h"
#include "platform/clock.h"

namespace {

using quorvel::TerminalState;

constexpr int Commands = 4096;

// A terminal as the program has it, with the command window hidden.
struct Terminal {
  quorvel::SystemClock Clock;
  quorvel::OverlayCanvas Overlay;
  TerminalState St;
  // 640 x 288 is the overlay of the start-up cells, 960 x 432 that of the largest (12 x 18).
  explicit Terminal(int width = 640, int height = 288) : Overlay(width, height) {
    St.SysClock = &Clock;
    St.GfxCanvas = &Overlay;
  }
  void Feed(const std::string& bytes) {
    for (unsigned char b : bytes) quorvel::FeedByte(St, b);
  }
};

std::string Command(const std::string& text) { return "\x10" + text + "\r\n"; }

// 100-pixel lines, horizontal, vertical and diagonal, all over the overlay.
std::string LineStream() {
  std::mt19937 rng(1);
  std::string s;
  for (int i = 0; i < Commands; ++i) {
    const int x = static_cast<int>(rng() % 540), y = static_cast<int>(rng() % 188);
    const int dx[] = {100, 0, 71}, dy[] = {0, 100, 71};
    const int k = i % 3;
    s += Command("LINE " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + dx[k]) + " " +
                 std::to_string(y + dy[k]));
  }
  return s;
}

std::string PlotStream() {
  std::mt19937 rng(2);
  std::string s;
  for (int i = 0; i < Commands; ++i)
    s += Command("PLOT " + std::to_string(rng() % 640) + " " + std::to_string(rng() % 288));
  return s;
}

void Stream(benchmark::State& state, const std::string& input, int ink) {
  Terminal t;
  t.Feed(Command("INK 255 255 0 " + std::to_string(ink)));
  for (auto _ : state) {
    t.Feed(input);
    benchmark::DoNotOptimize(std::as_const(t.Overlay).Bitmap().constBits());
  }
  state.SetItemsProcessed(state.iterations() * Commands);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}

void BM_LineCommands(benchmark::State& state) { Stream(state, LineStream(), 1); }
void BM_WideLineCommands(benchmark::State& state) { Stream(state, LineStream(), 5); }
void BM_PlotCommands(benchmark::State& state) { Stream(state, PlotStream(), 1); }

// A pen far wider than the overlay: every line covers the whole bitmap. With one colour the
// overlay is already what each line would make it; with the ink changing before every line each
// one repaints every pixel. Items are LINE commands; state.range(0) is the overlay's width.
void WidePenFlood(benchmark::State& state, bool alternate) {
  Terminal t(int(state.range(0)), int(state.range(0)) * 9 / 20);
  const std::string lines = LineStream();
  std::string input;
  for (size_t at = 0, i = 0; at < lines.size(); ++i) {
    const size_t end = lines.find('\n', at) + 1;
    if (alternate || i == 0) input += Command(i % 2 ? "INK 0 255 0 14004" : "INK 255 255 0 14004");
    input += lines.substr(at, end - at);
    at = end;
  }
  for (auto _ : state) {
    t.Feed(input);
    benchmark::DoNotOptimize(std::as_const(t.Overlay).Bitmap().constBits());
  }
  state.SetItemsProcessed(state.iterations() * Commands);
}
void BM_WidePenFlood(benchmark::State& state) { WidePenFlood(state, false); }
void BM_WidePenFloodChangingInk(benchmark::State& state) { WidePenFlood(state, true); }

// Each FILL repaints the whole overlay: the pen colour alternates, so nothing is a border.
// With a PLOT before each FILL the overlay is never one colour, so every FILL walks it all.
void FillWholeOverlay(benchmark::State& state, const std::string& before) {
  Terminal t(int(state.range(0)), int(state.range(0)) * 9 / 20);
  const std::string fills[] = {before + Command("INK 255 0 0 1") + Command("FILL 320 144"),
                               before + Command("INK 0 0 255 1") + Command("FILL 320 144")};
  int i = 0;
  for (auto _ : state) {
    t.Feed(fills[i ^= 1]);
    benchmark::DoNotOptimize(std::as_const(t.Overlay).Bitmap().constBits());
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_FillWholeOverlay(benchmark::State& state) { FillWholeOverlay(state, ""); }
void BM_FillWholeOverlayAfterAPlot(benchmark::State& state) {
  FillWholeOverlay(state, Command("INK 0 255 0 1") + Command("PLOT 5 5"));
}

// The most expensive commands a hostile peer can send, one at a time.
void Heavy(benchmark::State& state, const std::vector<std::string>& setup, const std::string& command) {
  Terminal t(int(state.range(0)), int(state.range(0)) * 9 / 20);
  for (const std::string& s : setup) t.Feed(Command(s));
  const std::string bytes = Command(command);
  for (auto _ : state) {
    t.Feed(bytes);
    benchmark::DoNotOptimize(std::as_const(t.Overlay).Bitmap().constBits());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_HugePenLine(benchmark::State& state) {
  Heavy(state, {"INK 255 0 0 2000000000"}, "LINE -2000000000 -999999900 2000000000 -999999800");
}
void BM_DiagonalPenLine(benchmark::State& state) { Heavy(state, {"INK 255 0 0 702"}, "LINE 0 0 639 287"); }
void BM_HugeBoxArc(benchmark::State& state) {
  Heavy(state, {"INK 255 0 0 1"}, "ARC -999999680 144 1000000320 2000000144 270 90");
}
void BM_HugeBoxArcWidestPen(benchmark::State& state) {
  Heavy(state, {"INK 255 0 0 2000000000"}, "ARC -999999680 144 1000000320 2000000144 270 90");
}
void BM_LargestLibraryArcWidestPen(benchmark::State& state) {
  Heavy(state, {"INK 255 0 0 2000000000"}, "ARC -16384 -16384 16384 16384 10 350");
}
void BM_LargestLibraryEllipse(benchmark::State& state) {
  Heavy(state, {"INK 255 0 0 1"}, "ARC -16000 -100 16000 400 0 0");
}
void BM_SmallArcWidestPen(benchmark::State& state) {
  Heavy(state, {"INK 255 0 0 2000000000"}, "ARC 300 100 340 140 0 0");
}
void BM_ScrollWholeOverlay(benchmark::State& state) {
  Heavy(state, {"INK 255 0 0 9", "LINE 0 0 639 287"}, "SCROLL 0 0 639 287 1 1");
}
void BM_ScrollHugeBoxAndShift(benchmark::State& state) {
  Heavy(state, {}, "SCROLL -2147483648 -2147483648 2147483647 2147483647 -2000000000 2000000000");
}
void BM_ClearHugeBox(benchmark::State& state) {
  Heavy(state, {}, "CLEAR -2147483648 -2147483648 2147483647 2147483647");
}

BENCHMARK(BM_LineCommands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideLineCommands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotCommands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WidePenFlood)->Arg(640)->Arg(960)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WidePenFloodChangingInk)->Arg(640)->Arg(960)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillWholeOverlay)->Arg(640)->Arg(960)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillWholeOverlayAfterAPlot)->Arg(640)->Arg(960)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HugePenLine)->Arg(640)->Arg(960)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiagonalPenLine)->Arg(640)->Arg(960)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HugeBoxArc)->Arg(640)->Arg(960)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HugeBoxArcWidestPen)->Arg(640)->Arg(960)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LargestLibraryArcWidestPen)->Arg(640)->Arg(960)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LargestLibraryEllipse)->Arg(640)->Arg(960)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmallArcWidestPen)->Arg(640)->Arg(960)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollWholeOverlay)->Arg(640)->Arg(960)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollHugeBoxAndShift)->Arg(640)->Arg(960)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClearHugeBox)->Arg(640)->Arg(960)->Unit(benchmark::kMicrosecond);

}  // namespace

QUORVEL_BENCHMARK_MAIN()
