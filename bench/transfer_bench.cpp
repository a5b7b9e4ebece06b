// SPDX-License-Identifier: MIT
// A 16 MiB ZMODEM send through a pseudo-terminal pair: sz and rz talking directly, and the same
// send from Quorvel's window (its relay between sz's pipes and the port) to rz on the far side.
// Then 5 MiB each way by XMODEM, XMODEM-1K, YMODEM and ZMODEM, as a user runs them: the main
// window shown, the transfer window opened by Alt+X, its Start button clicked, against lrzsz on
// a board's line: the time, whether the file is the same, whether the transfer ended by itself,
// and for a send how long after Start the first data reached the board.
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "bench_main.h"
#include "io/serial/posix_serial.h"
#include "os/posix_child_process.h"
#include "os/posix_text_file.h"
#include "support/fakes.h"
#include "support/lrzsz_peer.h"
#include "support/pty_pair.h"
#include "support/ui_fixture.h"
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

constexpr size_t FiveMiB = 5u << 20;

// Alt+X as the keyboard gives it to the main window; true when it opened the transfer window.
bool AltX(TForm1& form1) {
  for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    QKeyEvent key(type, Qt::Key_X, Qt::AltModifier);
    QApplication::sendEvent(&form1, &key);
    QCoreApplication::sendPostedEvents(&form1, QEvent::MetaCall);
  }
  return form1.Transfer() != nullptr && form1.Transfer()->isVisible();
}

struct Way {
  const char* Name;  // the case's name after the benchmark's
  TransferDirection Direction;
  TransferProtocol Protocol;
  const char* PeerCommand;
};

// The board's program runs first, as a user starts it before pressing Start; its request then
// waits on the line (and the screen).
void BM_FiveMiBThroughTheWindow(benchmark::State& state, Way way) {
  if (FindOnPath("sz").empty()) return state.SkipWithError("lrzsz is not installed");
  const fs::path dir = fs::temp_directory_path() / ("quorvel-xfer-5m-" + std::to_string(::getpid()));
  const bool send = way.Direction == TransferDirection::Send;
  double seconds = 0, identical = 0, ended = 0, firstDataMs = -1, startClicked = 0, screenCells = 0, shellBytes = 0;
  for (auto _ : state) {
    fs::remove_all(dir);
    fs::create_directories(dir / "mine");
    fs::create_directories(dir / "peer");
    std::mt19937 gen(8);
    std::string bytes(FiveMiB, '\0');
    for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
    const fs::path source = (send ? dir / "mine" : dir / "peer") / "data.bin";
    const fs::path target = (send ? dir / "peer" : dir / "mine") / "data.bin";
    std::ofstream(source, std::ios::binary) << bytes;
    test::PtyPair pty;
    test::FakeSound sound;
    PosixSerial serial;
    PosixTextFileFactory files;
    test::FakeDialogs dialogs;
    TForm2 form2;
    TForm1 form1(form2, PlatformBundle{nullptr, &sound, &serial, &files, &dialogs, nullptr});
    // The main window shown and the transfer window opened by Alt+X, as a user has them: both
    // visible, the progress painted, the main window's frames paced.
    form1.show();
    if (!test::WaitExposed(&form1)) return state.SkipWithError("the main window was never exposed");
    form1.ConnectPortSpec(pty.Path + ":115200");
    if (!AltX(form1) || !test::WaitExposed(form1.Transfer()))
      return state.SkipWithError("Alt+X opened no transfer window");
    TransferWindow& w = *form1.Transfer();
    (send ? w.SendChoice : w.ReceiveChoice)->setChecked(true);
    w.ProtocolChoice->setCurrentIndex(static_cast<int>(way.Protocol));
    const bool folder = !send && (way.Protocol == TransferProtocol::Ymodem || way.Protocol == TransferProtocol::Zmodem);
    w.PathEdit->setText(QString::fromStdString((send ? source : folder ? dir / "mine" : target).string()));
    test::ShellPeer peer(pty.Master, dir / "peer", std::string(way.PeerCommand) + "; exec cat > after.bin",
                         test::PeerLine::Drained);
    // A sending board waits for our request; a receiving one has asked by now.
    RunUntil([] { return false; }, send ? 1500 : 200);
    std::vector<std::string> shownBefore;
    for (int row = 1; row <= 24; ++row) shownBefore.push_back(form1.State().Screen.RowText(row));
    QElapsedTimer clock;
    clock.start();
    // The window opened with its controls disabled is a fault of its own: then the Start the
    // button would run is called directly, and the figures say so.
    startClicked = w.StartButton->isEnabled() ? 1 : 0;
    if (startClicked != 0) w.StartButton->click();
    else w.StartTransfer();
    if (!w.Running()) return state.SkipWithError("the transfer did not start");
    if (send) {
      RunUntil([&] { return fs::exists(target) && fs::file_size(target) > 0; }, 60000);
      firstDataMs = static_cast<double>(clock.elapsed());
    }
    ended = RunUntil([&] { return !w.Running(); }, 300000) && w.LastState() == TransferState::Done ? 1 : 0;
    seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    RunUntil([&] { return fs::exists(target) && fs::file_size(target) >= FiveMiB; }, 5000);
    // The cells that changed on the screen after Start (what the board sent before it, its
    // request, shows already), and what the board's shell got.
    RunUntil([] { return false; }, 1500);
    screenCells = 0;
    for (int row = 1; row <= 24; ++row) {
      const std::string now = form1.State().Screen.RowText(row);
      for (size_t i = 0; i < now.size(); ++i)
        screenCells += now[i] != shownBefore[static_cast<size_t>(row - 1)][i] ? 1 : 0;
    }
    shellBytes =
        fs::exists(dir / "peer" / "after.bin") ? static_cast<double>(fs::file_size(dir / "peer" / "after.bin")) : 0;
    std::ifstream in(target, std::ios::binary);
    identical = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == bytes ? 1 : 0;
  }
  fs::remove_all(dir);
  state.counters["seconds"] = seconds;
  state.counters["identical"] = identical;
  state.counters["ended_by_itself"] = ended;
  state.counters["start_clicked"] = startClicked;
  state.counters["screen_cells"] = screenCells;
  state.counters["shell_bytes"] = shellBytes;
  if (send) state.counters["first_data_ms"] = firstDataMs;
}

using D = TransferDirection;
using P = TransferProtocol;
const Way FiveMiBWays[] = {
    {"SendXmodem", D::Send, P::XmodemCrc, "rx -c data.bin"},
    {"SendXmodem1K", D::Send, P::Xmodem1K, "rx -c data.bin"},
    {"SendYmodem", D::Send, P::Ymodem, "rb"},
    {"SendZmodem", D::Send, P::Zmodem, "rz"},
    {"ReceiveXmodem", D::Receive, P::XmodemCrc, "sx data.bin"},
    {"ReceiveXmodem1K", D::Receive, P::Xmodem1K, "sx -k data.bin"},
    {"ReceiveYmodem", D::Receive, P::Ymodem, "sb -k data.bin"},
    {"ReceiveZmodem", D::Receive, P::Zmodem, "sz data.bin"},
};
// Registered here, before the ZMODEM benchmarks below, so that they run in this order.
[[maybe_unused]] const bool FiveMiBRegistered = [] {
  for (const Way& way : FiveMiBWays)
    benchmark::RegisterBenchmark(("BM_FiveMiBThroughTheWindow/" + std::string(way.Name)).c_str(),
                                 BM_FiveMiBThroughTheWindow, way)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  return true;
}();

BENCHMARK(BM_ZmodemSendDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ZmodemSendThroughQuorvel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace quorvel

QUORVEL_BENCHMARK_MAIN()
