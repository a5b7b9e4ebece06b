// SPDX-License-Identifier: MIT
// Callback times while a peer stalls or echoes a long line, the cost of an exclusive open, and the
// memory a 200 MB upload takes: the worst single pump and pacer tick are the figures that count.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench_main.h"
#include "engine/terminal_state.h"
#include "io/serial/posix_serial.h"
#include "os/posix_text_file.h"
#include "os/system_clock.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/pacer_timer.h"
#include "platform/text_file.h"
#include "serial/receive_pump.h"
#include "serial/serial_port.h"
#include "serial/tx_unsent.h"
#include "support/fakes.h"
#include "support/pty_pair.h"
#include "transfer/upload.h"

namespace {

using namespace quorvel;
using Steady = std::chrono::steady_clock;

class PacerInterval final : public PacerTimer {
 public:
  int32_t Value = 200;
  void SetInterval(int32_t ms) override { Value = ms; }
};

// The peer on the master side: echoes what it reads, or reads nothing while paused.
class Peer {
 public:
  Peer(int master, bool echo) : master_(master), echo_(echo), thread_([this] { Run(); }) {}
  ~Peer() {
    stop_ = true;
    thread_.join();
  }
  std::atomic<bool> Paused{false};
  std::atomic<size_t> Received{0};

 private:
  void Run() {
    char buf[4096];
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (Paused || ::poll(&p, 1, 10) <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      Received += static_cast<size_t>(n);
      for (ssize_t done = 0; echo_ && done < n && !stop_;) {
        const ssize_t w = ::write(master_, buf + done, static_cast<size_t>(n - done));
        if (w > 0) done += w;
      }
    }
  }
  int master_;
  bool echo_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Rig {
  test::PtyPair Pty;
  PosixTextFileFactory Files;
  std::string Path;
  SystemClock Clock;
  PosixSerial Serial;
  test::FakeDialogs Ask;
  PacerInterval Pacer;
  TerminalState St;
  PortReplyWriter Replies{St};
  double OpenMs = 0;
  Rig() {
    Path = Pty.Path;
    St.SysClock = &Clock;
    St.Serial = &Serial;
    St.SysDialogs = &Ask;
    St.Files = &Files;
    St.Pacer = &Pacer;
    St.Replies = &Replies;
    Ask.Answers.push_back(Path + ":115200");
    const auto t0 = Steady::now();
    ConnectOrDisconnect(St);
    OpenMs = std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
  }
  ~Rig() { ClosePort(St); }
};

double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The two timers as the window runs them: the pump every 5 ms, the pacer at its interval; each
// call timed on its own. Runs until done() or the time is up.
template <class Done>
void RunTimers(Rig& rig, double seconds, Done done, double& worstPump, double& worstPacer) {
  const auto end = Steady::now() + std::chrono::duration<double>(seconds);
  auto nextPump = Steady::now(), nextPacer = Steady::now();
  while (Steady::now() < end && !done()) {
    const auto now = Steady::now();
    if (now >= nextPump) {
      PumpTick(rig.St);
      worstPump = std::max(worstPump, Ms(Steady::now() - now));
      nextPump = now + std::chrono::milliseconds(PumpInterval);
    }
    if (now >= nextPacer) {
      const auto t0 = Steady::now();
      PacerTick(rig.St);
      worstPacer = std::max(worstPacer, Ms(Steady::now() - t0));
      nextPacer = now + std::chrono::milliseconds(rig.Pacer.Value);
    }
    std::this_thread::sleep_until(std::min(nextPump, nextPacer));
  }
}

// One 200,000-byte line to a peer that echoes it.
void BM_EchoedLongLine(benchmark::State& state) {
  for (auto _ : state) {
    Rig rig;
    Peer peer(rig.Pty.Master, true);
    StartUpload(rig.St, std::string(200000, 'x') + "\r");
    double pump = 0, pacer = 0;
    const auto t0 = Steady::now();
    RunTimers(
        rig, 60, [&] { return rig.St.UploadPos == 0 && !HasUnsent(rig.St); }, pump, pacer);
    state.counters["seconds"] = Ms(Steady::now() - t0) / 1000;
    state.counters["worst_pump_ms"] = pump;
    state.counters["worst_pacer_ms"] = pacer;
    state.counters["open_ms"] = rig.OpenMs;
    state.counters["done"] = rig.St.UploadPos == 0 && rig.Ask.Messages.empty();
  }
}
BENCHMARK(BM_EchoedLongLine)->Iterations(1)->Unit(benchmark::kMillisecond);

// A peer that reads nothing for 3 s in the middle of an upload of long lines, then reads again.
void BM_StalledPeer(benchmark::State& state) {
  for (auto _ : state) {
    Rig rig;
    Peer peer(rig.Pty.Master, false);
    peer.Paused = true;
    std::string text;
    while (text.size() < 2000000) text += "10 PRINT " + std::string(4000, '=') + "\r";
    StartUpload(rig.St, text);
    double pump = 0, pacer = 0;
    RunTimers(
        rig, 3, [] { return false; }, pump, pacer);
    state.counters["stalled_worst_pump_ms"] = pump;
    state.counters["stalled_worst_pacer_ms"] = pacer;
    peer.Paused = false;
    double pump2 = 0, pacer2 = 0;
    RunTimers(
        rig, 30, [&] { return rig.St.UploadPos == 0 && !HasUnsent(rig.St); }, pump2, pacer2);
    state.counters["resumed_worst_pump_ms"] = pump2;
    state.counters["resumed_worst_pacer_ms"] = pacer2;
    state.counters["done"] = rig.St.UploadPos == 0 && rig.Ask.Messages.empty();
  }
}
BENCHMARK(BM_StalledPeer)->Iterations(1)->Unit(benchmark::kMillisecond);

long PeakKib() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return use.ru_maxrss;
}

// A 200 MB file loaded for upload, held with its first line in flight to a peer that does not
// read: the peak memory over the file's size. The file is one line, the worst case for the
// port's unsent bytes (TxUnsent).
void BM_Upload200MB(benchmark::State& state) {
  const std::string path = (std::filesystem::temp_directory_path() / "quorvel-bench-200mb.txt").string();
  constexpr size_t size = 200u << 20;
  {
    std::ofstream out(path, std::ios::binary);
    const std::string chunk(1 << 20, 'u');
    for (size_t done = 0; done < size; done += chunk.size()) out << chunk;
  }
  for (auto _ : state) {
    Rig rig;
    Peer peer(rig.Pty.Master, false);
    peer.Paused = true;
    rig.Ask.EveryFile = path;
    const long before = PeakKib();
    UploadFile(rig.St);
    const long loaded = PeakKib();
    rig.St.LastRxTick = rig.St.LastPassTick = GetTickCount(rig.St) - 5000;
    const auto t0 = Steady::now();
    PacerTick(rig.St);
    state.counters["pacer_tick_ms"] = Ms(Steady::now() - t0);
    const long sending = PeakKib();
    state.counters["file_mb"] = static_cast<double>(size) / (1 << 20);
    state.counters["loaded_mb"] = static_cast<double>(loaded - before) / 1024;
    state.counters["sending_mb"] = static_cast<double>(sending - before) / 1024;
    state.counters["peak_over_file"] = static_cast<double>(sending - before) * 1024 / static_cast<double>(size);
    state.counters["tail_pending"] = HasUnsent(rig.St);
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_Upload200MB)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

QUORVEL_BENCHMARK_MAIN();
