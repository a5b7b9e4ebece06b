// SPDX-License-Identifier: MIT
// Network ports through a real ser2net on localhost: receive throughput into the engine, and the
// time a typed key takes to reach the device, beside the same on a local pseudo-terminal.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_main.h"
#include "engine/terminal_state.h"
#include "graphics/overlay_canvas.h"
#include "io/serial_router.h"
#include "os/system_clock.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "serial/receive_pump.h"
#include "serial/serial_port.h"
#include "support/fakes.h"
#include "support/recording_serial.h"
#include "support/ser2net_peer.h"

namespace {

using namespace quorvel;
using Clock = std::chrono::steady_clock;

constexpr size_t StreamSize = 16 << 20;

// Typical peer output with a running number and every byte value now and then, IAC included,
// so a loss, a repeat or a wrong escape changes the text.
std::string NumberedLines(size_t bytes) {
  std::string text;
  text.reserve(bytes + 80);
  for (int line = 0; text.size() < bytes; ++line) {
    text += "10 PRINT \"line " + std::to_string(line) + " of the listing\": GOTO 10: REM padding\r\n";
    if (line % 64 == 0) text += std::string("\xff\xff\x00\xfe\xfa\xf0", 6) + "\r\n";
  }
  text.resize(bytes);
  return text;
}

// A terminal wired to the real router.
struct Rig {
  SystemClock Clock;
  // Every byte the reads brought, so the stream that reached the engine can be compared with
  // the one sent (the log keeps only screen bytes, and these include NUL and IAC).
  test::RecordingSerial Serial;
  test::FakeDialogs Messages;
  OverlayCanvas Overlay{640, 288};
  TerminalState St;
  bool Open(const std::string& port, uint32_t baud = 115200) {
    St.SysClock = &Clock;
    Serial.KeepEvents = false;
    St.Serial = &Serial;
    St.SysDialogs = &Messages;
    St.GfxCanvas = &Overlay;
    OpenPort(St, port, "baud=" + std::to_string(baud) + " parity=n data=8 stop=1");
    test::FinishOpening(St);
    return St.Online;
  }
  ~Rig() {
    if (St.Online) ClosePort(St);
  }
};

enum Link { Rfc2217, RawTcp };

// The device writes as fast as ser2net takes it. Arg 0: the link; arg 1: ser2net's buffer size
// (0 = its default of 64 bytes); arg 2: microseconds between pump ticks (0 = tick after tick, as
// fast as the engine goes; 5000 = the window's timer).
void BM_Ser2netThroughPumpIntoEngine(benchmark::State& state) {
  if (!test::Ser2netPeer::Available()) {
    state.SkipWithError("ser2net is not installed");
    return;
  }
  test::Ser2netOptions options;
  options.BufferSize = static_cast<size_t>(state.range(1));
  test::Ser2netPeer peer(options);
  Rig rig;
  if (!peer.Ready() || !rig.Open(state.range(0) == Rfc2217 ? peer.Rfc2217Name() : peer.RawName())) {
    state.SkipWithError(("cannot open the network port: " + rig.Messages.LastMessage()).c_str());
    return;
  }
  const std::string text = NumberedLines(StreamSize);
  std::string& got = rig.Serial.Received;
  got.reserve(text.size());
  for (auto _ : state) {
    got.clear();
    std::thread device([&] { peer.Send(text); });
    auto lastGrowth = Clock::now();
    size_t seen = 0;
    const auto gap = std::chrono::microseconds(state.range(2));
    while (got.size() < text.size() && rig.St.Online) {
      PumpTick(rig.St);
      if (gap.count() > 0) std::this_thread::sleep_for(gap);
      if (got.size() != seen) {
        seen = got.size();
        lastGrowth = Clock::now();
      } else if (Clock::now() - lastGrowth > std::chrono::seconds(5)) {
        break;
      }
    }
    device.join();
    if (got != text) {
      state.SkipWithError(("the engine got " + std::to_string(got.size()) + " bytes, not exactly the " +
                           std::to_string(text.size()) + " sent")
                              .c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// One key at a time: queued as the keyboard does, written by a pump tick, timed until the device
// has it. The wait for the tick itself is the same for every port and is left out.
void MeasureKeys(benchmark::State& state, Rig& rig, int device) {
  std::vector<double> micros;
  char got = 0;
  for (auto _ : state) {
    rig.St.TxQueue = "k";
    const auto start = Clock::now();
    PumpTick(rig.St);
    pollfd p{device, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0 || ::read(device, &got, 1) != 1 || got != 'k') {
      state.SkipWithError("the key did not arrive");
      return;
    }
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    micros.push_back(us);
    state.SetIterationTime(us / 1e6);
  }
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

void BM_KeyToPeerLocalPty(benchmark::State& state) {
  int master = -1, slave = -1;
  char name[128] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  ::close(slave);
  {
    Rig rig;
    if (rig.Open(name)) MeasureKeys(state, rig, master);
    else state.SkipWithError(rig.Messages.LastMessage().c_str());
  }
  ::close(master);
}

void BM_KeyToPeerSer2net(benchmark::State& state) {
  if (!test::Ser2netPeer::Available()) {
    state.SkipWithError("ser2net is not installed");
    return;
  }
  test::Ser2netPeer peer;
  Rig rig;
  if (!peer.Ready() || !rig.Open(state.range(0) == Rfc2217 ? peer.Rfc2217Name() : peer.RawName())) {
    state.SkipWithError(("cannot open the network port: " + rig.Messages.LastMessage()).c_str());
    return;
  }
  // Settle: the negotiation's stray bytes are gone before the first key.
  for (int i = 0; i < 20; ++i) PumpTick(rig.St);
  MeasureKeys(state, rig, peer.Master());
}

BENCHMARK(BM_Ser2netThroughPumpIntoEngine)
    ->ArgsProduct({{Rfc2217, RawTcp}, {0, 65536}, {0, 5000}})
    ->ArgNames({"raw", "bufsize", "gap_us"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_KeyToPeerLocalPty)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_KeyToPeerSer2net)
    ->Arg(Rfc2217)
    ->Arg(RawTcp)
    ->ArgName("raw")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);

}  // namespace

QUORVEL_BENCHMARK_MAIN()
