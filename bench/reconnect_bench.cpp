// SPDX-License-Identifier: MIT
// Reconnecting: how soon a board that comes back behind its by-id-style link is online again,
// and what the window costs while it waits for one (CPU and wake-ups), beside the idle window.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "bench_main.h"
#include "io/serial/device_watch.h"
#include "support/fakes.h"
#include "support/usb_board.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace {

using namespace quorvel;

using test::Board;
using test::LinkIntoPlace;

// Runs the event loop until done() or ms pass; false on time-out.
template <class Done>
bool RunUntil(Done done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QEventLoop loop;
    QTimer::singleShot(1, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// The real window on the real port and clock, with its by-id folder in a folder of its own.
struct Window {
  QTemporaryDir Dir;
  std::string ById = Dir.filePath("by-id").toStdString();
  std::string Node = Dir.filePath("ttyUSB0").toStdString();
  std::string Link = ById + "/usb-Bench_Board-if00";
  test::FakeDialogs Dialogs;
  test::FakeSound Sound;
  TForm2 Form2;
  std::unique_ptr<InotifyDeviceWatch> Watch;
  std::unique_ptr<TForm1> Form1;
  std::unique_ptr<Board> Current;

  Window() {
    std::filesystem::create_directories(ById);
    Watch = std::make_unique<InotifyDeviceWatch>(ById);
    Form1 = std::make_unique<TForm1>(
        Form2, PlatformBundle{nullptr, &Sound, nullptr, nullptr, &Dialogs, nullptr, nullptr, Watch.get()});
    Form1->show();
    UserSettings s;
    s.Reconnect = true;
    Form1->UseSettings(s, nullptr, s);
  }
  ~Window() { Form1->close(); }
  bool Plug() {
    Current = std::make_unique<Board>();
    LinkIntoPlace(Current->Path, Node);
    LinkIntoPlace(Current->Path, Link);
    return !Current->Path.empty();
  }
  void Unplug() {
    Current.reset();
    std::filesystem::remove(Link);
    std::filesystem::remove(Node);
  }
  bool Connect() {
    Dialogs.Answers.push_back(Node + ":115200");
    Form1->SpeedButton1Click();
    return Form1->State().Online;
  }
  // The status line rests once nothing happened for a minute; the bench does not wait for it.
  void AMinuteLater() {
    TerminalState& st = Form1->State();
    st.LastKeyTick = GetTickCount(st) - 61000;
    st.LastRxTick = GetTickCount(st) - 61000;
  }
};

void BM_ReconnectAfterTheLinkReturns(benchmark::State& state) {
  Window w;
  if (!w.Plug() || !w.Connect()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  for (auto _ : state) {
    w.Unplug();
    if (!RunUntil([&] { return w.Form1->AwaitingPort(); }, 5000)) {
      state.SkipWithError("the loss was not seen");
      return;
    }
    QElapsedTimer t;
    t.start();
    w.Plug();
    if (!RunUntil([&] { return w.Form1->State().Online; }, 5000)) {
      state.SkipWithError("not back online");
      return;
    }
    state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
  }
}
BENCHMARK(BM_ReconnectAfterTheLinkReturns)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

struct Cost {
  double CpuPercent = 0;
  double WakeupsPerSecond = 0;
};

// CPU of the process and wake-ups of the GUI thread (its context switches) over seconds.
Cost Measure(int seconds) {
  rusage before{}, beforeThread{};
  getrusage(RUSAGE_SELF, &before);
  getrusage(RUSAGE_THREAD, &beforeThread);
  QElapsedTimer t;
  t.start();
  QEventLoop loop;
  QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
  loop.exec();
  rusage after{}, afterThread{};
  getrusage(RUSAGE_SELF, &after);
  getrusage(RUSAGE_THREAD, &afterThread);
  auto us = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) * 1e6 + static_cast<double>(tv.tv_usec); };
  const double cpu = us(after.ru_utime) + us(after.ru_stime) - us(before.ru_utime) - us(before.ru_stime);
  const double wall = static_cast<double>(t.nsecsElapsed()) / 1e3;
  const double switches = static_cast<double>((afterThread.ru_nvcsw + afterThread.ru_nivcsw) -
                                              (beforeThread.ru_nvcsw + beforeThread.ru_nivcsw));
  return {100.0 * cpu / wall, switches / (wall / 1e6)};
}

// arg 0: the idle window, offline, as today; arg 1: waiting for a board that went away.
void BM_IdleCost(benchmark::State& state) {
  Window w;
  const bool waiting = state.range(0) == 1;
  if (waiting) {
    if (!w.Plug() || !w.Connect()) {
      state.SkipWithError("no pseudo-terminal");
      return;
    }
    w.Unplug();
    if (!RunUntil([&] { return w.Form1->AwaitingPort(); }, 5000)) {
      state.SkipWithError("the loss was not seen");
      return;
    }
  }
  w.AMinuteLater();
  RunUntil([] { return false; }, 2500);  // the pump and the status refresh come to rest
  Cost cost;
  for (auto _ : state) cost = Measure(10);
  state.counters["cpu_percent"] = cost.CpuPercent;
  state.counters["wakeups_per_s"] = cost.WakeupsPerSecond;
  state.SetLabel(waiting ? "waiting for the board" : "idle, offline");
}
BENCHMARK(BM_IdleCost)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

QUORVEL_BENCHMARK_MAIN();
