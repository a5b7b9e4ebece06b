// SPDX-License-Identifier: MIT
// Cost of rendering the text layer: a fully changed screen, a whole-screen scroll, one changed cell.
#include <benchmark/benchmark.h>

#include <random>
#include "bench_main.h"

#include "render/cell_render.h"
#include "surface/cell_store.h"

namespace {

using quorvel::CellRenderer;
using quorvel::CellStore;

// The store and its renderer, as the window pairs them.
struct CellCanvas : CellStore {
  CellRenderer Renderer;
  const QImage& Render() { return Renderer.Render(*this); }
};

void FillRandom(CellCanvas& cv, std::mt19937& rng) {
  for (int row = 1; row <= CellCanvas::Rows; ++row)
    for (int col = 1; col <= CellCanvas::Cols; ++col) {
      const uint32_t r = rng();
      cv.PutGlyph(col, row, static_cast<uint8_t>(r), (r >> 8) & 15, (r >> 12) & 15, (r >> 16) & 3);
    }
}

void BM_FullScreen(benchmark::State& state) {
  CellCanvas cv;
  cv.SetFontPoints(static_cast<int>(state.range(0)));
  std::mt19937 rng(1);
  FillRandom(cv, rng);
  cv.Render();  // builds the glyph masks once
  for (auto _ : state) {
    state.PauseTiming();
    FillRandom(cv, rng);
    state.ResumeTiming();
    benchmark::DoNotOptimize(cv.Render().constBits());
  }
}
BENCHMARK(BM_FullScreen)->Arg(9)->Arg(12)->Arg(14)->Unit(benchmark::kMicrosecond);

// What a line feed at the bottom costs: the scroll, one new line of text, then the frame.
void BM_ScrollThenRender(benchmark::State& state) {
  CellCanvas cv;
  cv.SetFontPoints(static_cast<int>(state.range(0)));
  std::mt19937 rng(2);
  FillRandom(cv, rng);
  cv.Render();
  for (auto _ : state) {
    cv.ScrollBox(1, 1, CellCanvas::Cols, CellCanvas::Rows, 1, 0);
    for (int col = 1; col <= CellCanvas::Cols; ++col) cv.PutGlyph(col, CellCanvas::Rows, 'a' + col % 26, 7, 0, 0);
    benchmark::DoNotOptimize(cv.Render().constBits());
  }
}
BENCHMARK(BM_ScrollThenRender)->Arg(9)->Arg(12)->Arg(14)->Unit(benchmark::kMicrosecond);

// The scroll alone, without a frame: it moves row references only.
void BM_ScrollOnly(benchmark::State& state) {
  CellCanvas cv;
  for (auto _ : state) {
    cv.ScrollBox(1, 1, CellCanvas::Cols, CellCanvas::Rows, 1, 0);
    benchmark::DoNotOptimize(cv.At(1, 1));
  }
}
BENCHMARK(BM_ScrollOnly)->Unit(benchmark::kNanosecond);

void BM_OneCell(benchmark::State& state) {
  CellCanvas cv;
  std::mt19937 rng(3);
  FillRandom(cv, rng);
  cv.Render();
  uint8_t ch = 0;
  for (auto _ : state) {
    cv.PutGlyph(40, 12, ch++, 15, 1, 0);
    benchmark::DoNotOptimize(cv.Render().constBits());
  }
}
BENCHMARK(BM_OneCell)->Unit(benchmark::kNanosecond);

}  // namespace

QUORVEL_BENCHMARK_MAIN()
