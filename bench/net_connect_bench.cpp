// SPDX-License-Identifier: MIT
// The window's event loop while a network port connects to a hostile server on the loopback:
// the longest time it was kept from painting or handling a key, and how long the connect took
// to end, and the CPU time it cost. Each case is one connect; the servers are
// tests/support/hostile_server.py.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <string>

#include "bench_main.h"
#include "serial/serial_port.h"
#include "support/fakes.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace {

using namespace quorvel;

const char* const Modes[] = {"endless_sb", "endless_nop", "trickle_nop", "random", "silence", "stop_reading"};

void BM_HostileConnect(benchmark::State& state) {
  const char* mode = Modes[state.range(0)];
  state.SetLabel(mode);
  test::FakeDialogs dialogs;
  test::FakeTextFileFactory files;
  test::FakeClipboard clipboard;
  test::FakeSound sound;
  TForm2 form2;
  TForm1 form1(form2, PlatformBundle{nullptr, &sound, nullptr, &files, &dialogs, &clipboard});
  form1.show();
  qint64 longest = 0, took = 0;
  for (auto _ : state) {
    QProcess server;
    server.start("python3", {QUORVEL_SOURCE_DIR "/tests/support/hostile_server.py", mode, "30"});
    if (!server.waitForStarted(5000) || !server.waitForReadyRead(5000)) {
      state.SkipWithError("python3 did not start the server");
      return;
    }
    const std::string portSpec = "rfc2217://127.0.0.1:" + server.readLine().trimmed().toStdString() + ":9600";
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QElapsedTimer last;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      if (last.isValid()) longest = std::max(longest, last.restart());
      else last.start();
    });
    tick.start(2);
    QElapsedTimer wall;
    wall.start();
    form1.ConnectPortSpec(portSpec, AfterFailedConnect::Stop);
    // The loop waits as the window's would, so the CPU time is the connect's own.
    QEventLoop loop;
    QTimer settled;
    QObject::connect(&settled, &QTimer::timeout, [&] {
      if (!OpeningUnderWay(form1.State()) || wall.elapsed() > 15000) loop.quit();
    });
    settled.start(20);
    loop.exec();
    took = wall.elapsed();
    server.kill();
    server.waitForFinished(5000);
  }
  state.counters["longest_loop_gap_ms"] = static_cast<double>(longest);
  state.counters["connect_ended_after_ms"] = static_cast<double>(took);
}
BENCHMARK(BM_HostileConnect)->DenseRange(0, 5)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

QUORVEL_BENCHMARK_MAIN();
