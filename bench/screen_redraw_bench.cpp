// SPDX-License-Identifier: MIT
// What beginning a recording in the middle of a session costs on the window's thread: the redraw
// of a full screen, with an overlay that is empty, drawn as a session draws, or a worst case in
// which no two neighbouring pixels share a colour; and the bytes the redraw takes.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_main.h"
#include "support/fakes.h"
#include "transfer/screen_redraw.h"

namespace {

using namespace quorvel;

// Every cell written, the attributes changing every few cells.
void FillText(test::TestTerminal& t) {
  std::string bytes = "\x1b[2J";
  for (int row = 1; row <= ScreenRows; ++row)
    for (int col = 1; col <= ScreenCols; col += 4)
      bytes += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H\x1b[0;" + std::to_string(30 + col % 8) +
               ";" + std::to_string(40 + row % 8) + (col % 3 ? ";1m" : ";4m") + "ab" +
               static_cast<char>(0xB0 + col % 3) + "d";
  t.Feed(bytes);
}

// 0: no overlay; 1: lines, a circle and points as the examples draw; 2: every pixel unlike its
// neighbours.
void Overlay(test::TestTerminal& t, int kind) {
  if (kind == 1) {
    t.Feed("\x10INK 0,255,0,3\r\n\x10LINE 0,0,639,287\r\n\x10INK 255,255,0,2\r\n");
    t.Feed(
        "\x10"
        "ARC 300,20,400,120,0,360\r\n\x10INK 0,255,255,1\r\n");
    for (int x = 0; x < 640; x += 4)
      t.Feed("\x10PLOT " + std::to_string(x) + "," + std::to_string(200 + x % 40) + "\r\n");
  }
  if (kind == 2) {
    QImage& img = t.Overlay.Bitmap();
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, 0xFF000000u | ((x + y) % 2 ? 0x00FF00u : 0x0000FFu));
  }
}

void BM_ScreenRedraw(benchmark::State& state) {
  test::TestTerminal t;
  FillText(t);
  Overlay(t, static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string redraw = ScreenRedraw(t.St);
    bytes = redraw.size();
    benchmark::DoNotOptimize(redraw.data());
  }
  state.counters["redraw_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ScreenRedraw)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

QUORVEL_BENCHMARK_MAIN();
