// SPDX-License-Identifier: MIT
// Upload normalisation throughput: a 10 MB text with a million line ends, as pasted and as loaded.
#include <benchmark/benchmark.h>

#include <string>

#include "transfer/upload.h"

namespace {

// A million lines of 10 bytes: BASIC-like text, a TAB in some, line ends mixed CR LF / LF / CR.
std::string MillionLines() {
  static const char* const ends[] = {"\r\n", "\n", "\r\n", "\r"};
  std::string text;
  text.reserve(10'500'000);
  for (int i = 0; i < 1'000'000; ++i) {
    text += (i % 7 == 0) ? "10\tPRINT " : "10 PRINT ";
    text += ends[i % 4];
  }
  return text;
}

void BM_NormaliseUpload(benchmark::State& state) {
  const std::string text = MillionLines();
  for (auto _ : state) benchmark::DoNotOptimize(quorvel::NormaliseUpload(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_NormaliseUpload)->Unit(benchmark::kMillisecond);

void BM_FileTextToUpload(benchmark::State& state) {
  const std::string text = MillionLines();
  for (auto _ : state) {
    std::string bytes = text;
    quorvel::FileTextToUpload(bytes);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_FileTextToUpload)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
