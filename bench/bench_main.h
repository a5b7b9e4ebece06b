// Shared entry point of the benchmarks: glyphs and QPainter need a GUI application, offscreen
// unless told otherwise.
#pragma once

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#define QUORVEL_BENCHMARK_MAIN()                                                              \
  int main(int argc, char** argv) {                                                           \
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen"); \
    QGuiApplication app(argc, argv);                                                          \
    benchmark::Initialize(&argc, argv);                                                       \
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;                         \
    benchmark::RunSpecifiedBenchmarks();                                                      \
    benchmark::Shutdown();                                                                    \
    return 0;                                                                                 \
  }
