// SPDX-License-Identifier: MIT
// What keeping a session costs: end-to-end reception with and without the recording tap, and
// the headless render of a megabyte of recorded bytes.
#include <benchmark/benchmark.h>

#include <pty.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "bench_main.h"
#include "engine/terminal_state.h"
#include "graphics/overlay_canvas.h"
#include "io/serial/posix_serial.h"
#include "os/posix_record_file.h"
#include "os/system_clock.h"
#include "platform/text_file.h"
#include "serial/receive_pump.h"
#include "serial/serial_port.h"
#include "stream_parts.h"
#include "support/fakes.h"
#include "transfer/recording.h"
#include "ui/headless_render.h"

namespace {

using namespace quorvel;

constexpr size_t StreamSize = 16 << 20;

using bench::MemoryFile;
using bench::NumberedLines;
using bench::WriteAll;

std::string TempPath(const char* name) { return (QDir::tempPath() + "/quorvel-bench-" + name).toStdString(); }

// The peer writes 16 MiB as fast as the terminal takes it; argument 1 records every read into
// a file on the temporary folder's disk, 0 does not. The difference is the recording's cost.
void BM_PtyThroughPumpRecording(benchmark::State& state) {
  int master = -1, slave = -1;
  char name[128] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    state.SkipWithError("cannot open a pseudo-terminal");
    return;
  }
  ::close(slave);
  SystemClock clock;
  PosixSerial serial;
  test::FakeDialogs messages;
  OverlayCanvas overlay{640, 288};
  TerminalState st;
  st.SysClock = &clock;
  st.Serial = &serial;
  st.SysDialogs = &messages;
  st.GfxCanvas = &overlay;
  OpenPort(st, name, "baud=115200 parity=n data=8 stop=1");
  const std::string text = NumberedLines(StreamSize);
  const std::string path = TempPath("throughput.ttyrec");
  PosixRecordFileFactory files;
  std::string log;
  log.reserve(text.size());
  uint64_t records = 0;
  for (auto _ : state) {
    log.clear();
    st.LogFile = std::make_unique<MemoryFile>(&log);
    st.Logging = true;
    std::unique_ptr<Recorder> recorder;
    if (state.range(0)) {
      std::string why;
      recorder = std::make_unique<Recorder>(files.Create(path, why), WallClockMicros(), GetTickCount(st));
      st.RxTap = recorder.get();
    }
    std::thread peer([&] { WriteAll(master, text); });
    const auto start = std::chrono::steady_clock::now();
    while (log.size() < text.size() && st.Online && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
      PumpTick(st);
    peer.join();
    st.RxTap = nullptr;
    if (recorder) {
      const bool closed = recorder->Close();
      records = recorder->Records();
      if (recorder->Bytes() != text.size() || !closed) {
        state.SkipWithError("the recording does not hold every byte");
        break;
      }
    }
    if (log != text) {
      state.SkipWithError("the log does not hold exactly the text sent");
      break;
    }
  }
  if (st.Online) ClosePort(st);
  ::close(master);
  std::remove(path.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["records"] = static_cast<double>(records);
}

// The tap alone: reads of 4096 bytes (the pump's largest), each in a step of its own and 1 ms
// apart, as a flood arrives. Set against the time the pipeline takes for the same bytes
// (BM_PtyThroughPumpRecording/0), this is the recording's share of the cost of reception, free
// of the pseudo-terminal's noise.
void BM_RecordReads(benchmark::State& state) {
  const std::string path = TempPath("tap.ttyrec");
  PosixRecordFileFactory files;
  std::string why;
  auto recorder = std::make_unique<Recorder>(files.Create(path, why), WallClockMicros(), 0);
  const std::string chunk = NumberedLines(4096);
  uint32_t tick = 0;
  for (auto _ : state) {
    recorder->Received(++tick, chunk);
    recorder->Settle(tick);
    // The file kept small: the disk's speed is not the question.
    if (recorder->Bytes() >= (64u << 20)) recorder = std::make_unique<Recorder>(files.Create(path, why), 0, tick);
  }
  if (!recorder->Fault().empty()) state.SkipWithError(recorder->Fault().c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096);
  std::remove(path.c_str());
}

// A megabyte of a busy session in reads of up to 4096 bytes: coloured text, scrolling, and a
// graphics command every few lines.
std::string BusyRecording(size_t bytes) {
  std::string file, chunk;
  int64_t micros = 1700000000000000;
  for (int line = 0; file.size() < bytes; ++line) {
    chunk += "\x1b[3" + std::to_string(line % 8) + "mline " + std::to_string(line) + " of the output\x1b[0m\r\n";
    if (line % 4 == 0)
      chunk += "\x10LINE " + std::to_string(line % 640) + " 0 " + std::to_string(639 - line % 640) + " 287\r\n";
    if (line % 50 == 0)
      chunk +=
          "\x10"
          "ARC 100 50 300 250 0 360\r\n";
    if (chunk.size() >= 4000) {
      file += EncodeRecord(micros += 3000, chunk);
      chunk.clear();
    }
  }
  return file;
}

void BM_RenderMegabyte(benchmark::State& state) {
  const std::string bytes = BusyRecording(1 << 20);
  const std::string in = TempPath("megabyte.ttyrec");
  if (FILE* f = std::fopen(in.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  RenderRequest request;
  request.Input = in;
  std::string fault;
  for (auto _ : state) {
    const QImage picture = RenderPicture(request, fault);
    benchmark::DoNotOptimize(picture.constBits());
  }
  if (!fault.empty()) state.SkipWithError(fault.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
  std::remove(in.c_str());
}

// The whole command as a user runs it: a process started, the file read, the PNG written.
void BM_RenderCommandMegabyte(benchmark::State& state) {
  const std::string bytes = BusyRecording(1 << 20);
  const std::string in = TempPath("megabyte-cmd.ttyrec"), out = TempPath("megabyte.png");
  if (FILE* f = std::fopen(in.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  for (auto _ : state) {
    QProcess p;
    p.start(QStringLiteral(QUORVEL_BINARY_DIR "/quorvel"),
            {"--render", QString::fromStdString(in), "-o", QString::fromStdString(out)});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
      state.SkipWithError("quorvel --render failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
  std::remove(in.c_str());
  std::remove(out.c_str());
}

BENCHMARK(BM_PtyThroughPumpRecording)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecordReads);
BENCHMARK(BM_RenderMegabyte)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderCommandMegabyte)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

QUORVEL_BENCHMARK_MAIN()
