// SPDX-License-Identifier: MIT
// Shared entry point of the benchmarks: glyphs, QPainter and the windows need an application,
// offscreen unless told otherwise.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>

#define QUORVEL_BENCHMARK_MAIN()                                                                 \
  int main(int argc, char** argv) {                                                              \
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen"); \
    QApplication app(argc, argv);                                                                \
    benchmark::Initialize(&argc, argv);                                                          \
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;                            \
    benchmark::RunSpecifiedBenchmarks();                                                         \
    benchmark::Shutdown();                                                                       \
    return 0;                                                                                    \
  }
