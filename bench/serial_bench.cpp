// SPDX-License-Identifier: MIT
// End-to-end receive throughput: a pseudo-terminal peer, the port, the pump and the engine.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include "bench_main.h"

#include <QCoreApplication>

#include "engine/terminal_state.h"
#include "graphics/overlay_canvas.h"
#include "io/serial/posix_serial.h"
#include "os/system_clock.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/text_file.h"
#include "serial/receive_pump.h"
#include "serial/serial_port.h"
#include "stream_parts.h"
#include "support/fakes.h"
#include "support/pty_pair.h"
#include "surface/history.h"
#include "ui/Unit2.h"

namespace {

using namespace quorvel;

constexpr size_t StreamSize = 16 << 20;

using bench::MemoryFile;
using bench::NumberedLines;
using bench::WriteAll;

// A terminal wired to the real port layer on the slave side of a fresh pseudo-terminal.
struct Rig {
  test::PtyPair Pty;
  SystemClock Clock;
  PosixSerial Serial;
  test::FakeDialogs Messages;
  OverlayCanvas Overlay{640, 288};
  TerminalState St;
  ScrollHistory Ring;  // the window's history at its default length, when a benchmark attaches it

  bool Open() {
    if (Pty.Path.empty()) return false;
    St.SysClock = &Clock;
    St.Serial = &Serial;
    St.SysDialogs = &Messages;
    St.GfxCanvas = &Overlay;
    OpenPort(St, Pty.Path, "baud=115200 parity=n data=8 stop=1");
    return St.Online;
  }
  ~Rig() {
    if (St.Online) ClosePort(St);
  }
  // One turn of the window's loop: wait until the port is readable (or a tick's interval has
  // passed, for bytes kept from the last tick), then tick. Ticking without waiting would read
  // the line in slivers as the peer refills it and measure that instead.
  void WaitForData() {
    if (!St.RxCarry.empty()) return;
    pollfd p{St.Serial->PollDescriptor(St.PortHandle), POLLIN, 0};
    ::poll(&p, 1, PumpInterval);
  }
  void WaitAndTick() {
    WaitForData();
    PumpTick(St);
  }
};

// A million one-letter lines: every line feed scrolls the whole screen.
std::string YesLines() {
  std::string text;
  text.reserve(2 << 20);
  for (int i = 0; i < 1 << 20; ++i) text += "y\n";
  return text;
}

// The peer writes as fast as the terminal takes it; the pump reads as the window does, as soon
// as the port turns readable. With history, every row that leaves the screen goes to the
// ring as in the window, the ring full from the first pass on.
void PumpThrough(benchmark::State& state, const std::string& text, bool history) {
  Rig rig;
  if (!rig.Open()) {
    state.SkipWithError(("cannot open a pseudo-terminal: " + rig.Messages.LastMessage()).c_str());
    return;
  }
  if (history) rig.St.Screen.SetHistory(&rig.Ring);
  std::string log;
  log.reserve(text.size());
  int64_t ticks = 0;
  for (auto _ : state) {
    log.clear();
    rig.St.LogFile = std::make_unique<MemoryFile>(&log);
    rig.St.Logging = true;
    std::thread peer([&] { WriteAll(rig.Pty.Master, text); });
    auto lastGrowth = std::chrono::steady_clock::now();
    size_t seen = 0;
    while (log.size() < text.size() && rig.St.Online) {
      rig.WaitAndTick();
      ++ticks;
      if (log.size() != seen) {
        seen = log.size();
        lastGrowth = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - lastGrowth > std::chrono::seconds(5)) {
        break;
      }
    }
    peer.join();
    if (log != text) {
      state.SkipWithError("the log does not hold exactly the text sent");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["ticks"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kAvgIterations);
}

void BM_PtyThroughPumpIntoEngine(benchmark::State& state) { PumpThrough(state, NumberedLines(StreamSize), false); }
void BM_PtyThroughPumpIntoEngineWithHistory(benchmark::State& state) {
  PumpThrough(state, NumberedLines(StreamSize), true);
}
void BM_PtyYesFlood(benchmark::State& state) { PumpThrough(state, YesLines(), false); }
void BM_PtyYesFloodWithHistory(benchmark::State& state) { PumpThrough(state, YesLines(), true); }

// A flood of LINE commands with a pen far wider than the overlay, the ink changing before every
// line so that each one repaints every pixel. Counters: the longest tick, which bounds how long
// a typed key waits for its write, and the commands handled per second.
void BM_WidePenFloodThroughPump(benchmark::State& state) {
  Rig rig;
  if (!rig.Open()) {
    state.SkipWithError("cannot open a pseudo-terminal");
    return;
  }
  constexpr int Lines = 20000;
  std::string flood;
  for (int i = 0; i < Lines; ++i)
    flood += std::string(i % 2 ? "\x10INK 0 255 0 14004\r\n" : "\x10INK 255 0 0 14004\r\n") + "\x10LINE " +
             std::to_string(i % 640) + " 0 639 287\r\n";
  flood += "END";
  std::string log;
  double longestMs = 0;
  for (auto _ : state) {
    log.clear();
    rig.St.LogFile = std::make_unique<MemoryFile>(&log);
    rig.St.Logging = true;
    std::thread peer([&] { WriteAll(rig.Pty.Master, flood); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (log != "END" && rig.St.Online && std::chrono::steady_clock::now() < deadline) {
      rig.WaitForData();
      const auto start = std::chrono::steady_clock::now();
      PumpTick(rig.St);
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      longestMs = std::max(longestMs, took.count());
    }
    peer.join();
    if (log != "END") {
      state.SkipWithError("the flood did not arrive whole");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2 * Lines);
  state.counters["longest_tick_ms"] = longestMs;
}

// Ten words per line, each in a colour of its own; what the log gets is the text without them.
void ColouredWords(size_t bytes, std::string& stream, std::string& text) {
  uint32_t seed = 2;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  while (stream.size() < bytes) {
    for (int w = 0; w < 10; ++w) {
      stream += "\x1b[3" + std::to_string(next() % 8) + "m";
      for (uint32_t i = 0, n = 3 + next() % 4; i < n; ++i) {
        const char c = static_cast<char>('a' + next() % 26);
        stream += c;
        text += c;
      }
      stream += ' ';
      text += ' ';
    }
    stream += "\r\n";
    text += "\r\n";
  }
}

// The same road with about one escape sequence every six bytes, the command window hidden
// (argument 0) or shown (1): the window's share of the time is the difference. The two swap
// places from run to run on a busy machine, so each is repeated and reported with its spread.
void BM_PtyEscapeHeavy(benchmark::State& state) {
  Rig rig;
  if (!rig.Open()) {
    state.SkipWithError("cannot open a pseudo-terminal");
    return;
  }
  TForm2 form2;
  if (state.range(0)) form2.show();
  QCoreApplication::processEvents();
  rig.St.Commands = &form2.View();
  std::string stream, text;
  ColouredWords(StreamSize / 4, stream, text);
  std::string log;
  for (auto _ : state) {
    log.clear();
    rig.St.LogFile = std::make_unique<MemoryFile>(&log);
    rig.St.Logging = true;
    std::thread peer([&] { WriteAll(rig.Pty.Master, stream); });
    const auto start = std::chrono::steady_clock::now();
    while (log.size() < text.size() && rig.St.Online &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
      rig.WaitAndTick();
      QCoreApplication::processEvents();  // the list is drawn between ticks, as in the program
    }
    peer.join();
    if (log != text) {
      state.SkipWithError("the log does not hold exactly the text sent");
      break;
    }
  }
  rig.St.Commands = nullptr;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
  state.counters["reports"] =
      benchmark::Counter(static_cast<double>(rig.St.CommandCount), benchmark::Counter::kAvgIterations);
}

// An idle line: one tick is one read that finds nothing.
void BM_IdleTick(benchmark::State& state) {
  Rig rig;
  if (!rig.Open()) {
    state.SkipWithError("cannot open a pseudo-terminal");
    return;
  }
  for (auto _ : state) PumpTick(rig.St);
  if (!rig.St.Online) state.SkipWithError("the port closed");
}

BENCHMARK(BM_PtyThroughPumpIntoEngine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PtyThroughPumpIntoEngineWithHistory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PtyYesFlood)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PtyYesFloodWithHistory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WidePenFloodThroughPump)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PtyEscapeHeavy)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);
BENCHMARK(BM_IdleTick);

}  // namespace

QUORVEL_BENCHMARK_MAIN()
