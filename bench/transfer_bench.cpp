// SPDX-License-Identifier: MIT
// A 16 MiB ZMODEM send through a pseudo-terminal pair: sz and rz talking directly, and the same
// send from Quorvel's window (its relay between sz's pipes and the port) to rz on the far side.
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <random>

#include "bench_main.h"
#include "io/serial/posix_serial.h"
#include "os/posix_child_process.h"
#include "os/posix_text_file.h"
#include "support/fakes.h"
#include "support/lrzsz_peer.h"
#include "support/pty_pair.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/transfer_window.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
constexpr size_t FileSize = 16u << 20;

struct Folder {
  fs::path Dir;
  Folder() {
    Dir = fs::temp_directory_path() / ("quorvel-xfer-bench-" + std::to_string(::getpid()));
    fs::remove_all(Dir);
    fs::create_directories(Dir / "mine");
    fs::create_directories(Dir / "peer");
    std::mt19937 gen(5);
    std::string bytes(FileSize, '\0');
    for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
    std::ofstream(Dir / "mine" / "data.bin", std::ios::binary) << bytes;
  }
  ~Folder() { fs::remove_all(Dir); }
  void Clear() { fs::remove(Dir / "peer" / "data.bin"); }
  bool Arrived() const {
    const fs::path p = Dir / "peer" / "data.bin";
    return fs::exists(p) && fs::file_size(p) == FileSize;
  }
};

// Runs the event loop until done() holds; false after the limit.
template <class Done>
bool RunUntil(Done done, int limitMs) {
  QElapsedTimer clock;
  clock.start();
  QEventLoop loop;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (done() || clock.elapsed() > limitMs) loop.quit();
  });
  look.start(1);
  loop.exec();
  return done();
}

void BM_ZmodemSendDirect(benchmark::State& state) {
  if (FindOnPath("sz").empty()) return state.SkipWithError("lrzsz is not installed");
  Folder f;
  for (auto _ : state) {
    f.Clear();
    test::PtyPair pty;
    const int slave = ::open(pty.Path.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    // lrzsz sizes its blocks and windows by the line's speed: the fastest, as through pipes.
    ::cfsetspeed(&t, B4000000);
    ::tcsetattr(slave, TCSANOW, &t);
    test::ShellPeer receiver(pty.Master, f.Dir / "peer", "exec rz -y");
    test::ShellPeer sender(slave, f.Dir / "mine", "exec sz data.bin");
    ::close(slave);
    // Done when the sender has ended and the file is whole: the receiver may linger on its own
    // time-outs afterwards, on either road.
    if (!RunUntil([&] { return sender.Ended() && f.Arrived(); }, 120000))
      return state.SkipWithError("the direct transfer did not complete");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize));
}

void BM_ZmodemSendThroughQuorvel(benchmark::State& state) {
  if (FindOnPath("sz").empty()) return state.SkipWithError("lrzsz is not installed");
  Folder f;
  qint64 longestGap = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.Clear();
    test::PtyPair pty;
    test::FakeSound sound;
    PosixSerial serial;
    PosixTextFileFactory files;
    test::FakeDialogs dialogs;
    TForm2 form2;
    TForm1 form1(form2, PlatformBundle{nullptr, &sound, &serial, &files, &dialogs, nullptr});
    form1.ConnectPortSpec(pty.Path + ":115200");
    form1.OpenTransferWindow();
    TransferWindow& w = *form1.Transfer();
    w.SendChoice->setChecked(true);
    w.ProtocolChoice->setCurrentIndex(static_cast<int>(TransferProtocol::Zmodem));
    w.PathEdit->setText(QString::fromStdString((f.Dir / "mine" / "data.bin").string()));
    state.ResumeTiming();
    test::ShellPeer receiver(pty.Master, f.Dir / "peer", "exec rz -y");
    if (!w.StartTransfer()) return state.SkipWithError("the transfer did not start");
    // The window's longest pause while the relay runs: a 1 ms timer's late firings.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      longestGap = std::max(longestGap, clock.elapsed() - last);
      last = clock.elapsed();
    });
    probe.start(1);
    if (!RunUntil([&] { return !w.Running() && f.Arrived(); }, 120000) || w.LastState() != TransferState::Done)
      return state.SkipWithError("the transfer through Quorvel did not complete");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize));
  state.counters["longest_gap_ms"] = static_cast<double>(longestGap);
}

BENCHMARK(BM_ZmodemSendDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ZmodemSendThroughQuorvel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace quorvel

QUORVEL_BENCHMARK_MAIN()
