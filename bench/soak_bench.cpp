// SPDX-License-Identifier: MIT
// Soak run: mixed text, escape sequences and graphics commands at full pseudo-terminal speed into
// the real main window for ten minutes (by default), logging; checks memory, log and repaints.
//   soak_bench [--seconds=600 (20 or more)] [--no-command-window] [--dir=PATH (keeps the log)]
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/dialogs.h"
#include "platform/sound.h"
#include "support/fakes.h"
#include "support/pty_pair.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/layer_view.h"

namespace {

using namespace quorvel;
using Steady = std::chrono::steady_clock;

constexpr int SampleSeconds = 10;
constexpr int SettleSeconds = 60;  // memory is compared with its level after the first minute
constexpr double AllowedGrowthMb = 5.0;
constexpr size_t WriteBlock = 16384;
const std::string SizeReply = "640, 288\r";

struct Options {
  int Seconds = 600;
  bool CommandWindow = true;
  std::string Dir;
};

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.rfind("--seconds=", 0) == 0) o.Seconds = std::atoi(argv[i] + 10);
    else if (a == "--no-command-window") o.CommandWindow = false;
    else if (a.rfind("--dir=", 0) == 0) o.Dir = std::string(a.substr(6));
    else return std::nullopt;
  }
  if (o.Seconds < 2 * SampleSeconds) return std::nullopt;  // at least two memory samples
  return o;
}

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Record i of the stream, a pure function of i: its bytes go to wire, and the part of them that
// reaches character output as text goes to log (when given), so the expected log can be
// rebuilt afterwards instead of being held in memory.
class Stream {
 public:
  static void Append(uint64_t i, std::string& wire, std::string* log) {
    Stream s{Mix(i), wire, log};
    s.Record(i);
  }
  static bool IsSizeQuery(uint64_t i) { return Kind(Mix(i)) == SizeQuery; }

 private:
  enum Kinds {
    TextLine,
    Styled,
    Placed,
    Moved,
    SavedAndIndex,
    Region,
    Erase,
    Ink,
    Line,
    Plot,
    Path,
    Arc,
    Scroll,
    Clear,
    Fill,
    SizeQuery,
    BadEscape,
    BadGraphics,
    KindCount
  };
  // How often each kind comes, relative to the others; text lines about four records in ten.
  static constexpr int Weights[KindCount] = {400, 100, 80, 40, 30, 10, 2, 50, 100, 50, 40, 30, 20, 5, 10, 1, 1, 1};
  static constexpr int WeightSum = [] {
    int sum = 0;
    for (int w : Weights) sum += w;
    return sum;
  }();

  static Kinds Kind(uint64_t r) {
    int pick = static_cast<int>(r % WeightSum), k = 0;
    while (pick >= Weights[k]) pick -= Weights[k++];
    return static_cast<Kinds>(k);
  }

  uint64_t r_;
  std::string& wire_;
  std::string* log_;

  Stream(uint64_t r, std::string& wire, std::string* log) : r_(r), wire_(wire), log_(log) {}

  // A fresh pseudo-random number in 0..n-1 from the record's bits.
  int Next(int n) {
    r_ = Mix(r_);
    return static_cast<int>(r_ % static_cast<uint64_t>(n));
  }
  int Between(int lo, int hi) { return lo + Next(hi - lo + 1); }
  std::string N(int v) { return std::to_string(v); }

  void Text(std::string_view s) {
    wire_ += s;
    if (log_) *log_ += s;
  }
  void Esc(const std::string& s) { wire_ += '\x1b' + s; }
  void Csi(const std::string& s) { Esc("[" + s); }
  void Gfx(const std::string& command) { wire_ += '\x10' + command + "\r\n"; }

  // Printable bytes, code page 437's upper half included, with the odd TAB and BS.
  std::string Words(int length) {
    std::string s;
    for (int k = 0; k < length; ++k) {
      const int c = Next(100);
      s += c < 2    ? '\t'
           : c < 3  ? '\b'
           : c < 10 ? static_cast<char>(Between(0x80, 0xFF))
                    : static_cast<char>(Between(0x20, 0x7E));
    }
    return s;
  }

  void Record(uint64_t i) {
    switch (Kind(r_)) {
      case TextLine: Text("T" + std::to_string(i) + " " + Words(Between(5, 70)) + "\r\n"); break;
      case Styled: {
        static const char* const styles[] = {"1", "2", "4", "7", "1;4", ""};
        Csi(N(30 + Next(8)) + ";" + N(40 + Next(8)) + "m");
        Csi(std::string(styles[Next(6)]) + "m");
        Text(Words(Between(1, 12)));
        Csi("0m");
        break;
      }
      case Placed:
        Csi(N(Between(1, 24)) + ";" + N(Between(1, 80)) + (Next(2) ? "H" : "f"));
        Text(Words(Between(1, 10)));
        Csi(Next(3) == 0 ? "K" : Next(2) ? "1K" : "2K");
        break;
      case Moved: Csi(N(Between(0, 30)) + "ABCD"[Next(4)]); break;
      case SavedAndIndex:
        Esc("7");
        Csi(N(Between(1, 24)) + ";" + N(Between(1, 80)) + "H");
        Text("saved");
        Esc("8");
        Esc(std::string(1, "DEM"[Next(3)]));
        break;
      case Region:
        Csi(N(Between(1, 10)) + ";" + N(Between(12, 24)) + "r");
        for (int k = Between(1, 4); k > 0; --k) Esc(Next(2) ? "D" : "M");
        Csi("r");
        break;
      case Erase: Csi(Next(3) == 0 ? "2J" : Next(2) ? "J" : "1J"); break;
      case Ink: Gfx("INK " + N(Next(256)) + " " + N(Next(256)) + " " + N(Next(256)) + " " + N(Between(0, 5))); break;
      case Line:
        Gfx("LINE " + N(Between(-100, 740)) + " " + N(Between(-100, 388)) + " " + N(Between(-100, 740)) + " " +
            N(Between(-100, 388)));
        break;
      case Plot: Gfx("PLOT " + N(Between(0, 639)) + "," + N(Between(0, 287))); break;
      case Path:
        Gfx("MOVETO " + N(Between(0, 639)) + " " + N(Between(0, 287)));
        for (int k = Between(1, 4); k > 0; --k) Gfx("DRAWTO " + N(Between(0, 639)) + " " + N(Between(0, 287)));
        break;
      case Arc: {
        const int x = Between(-50, 600), y = Between(-50, 250);
        Gfx("ARC " + N(x) + " " + N(y) + " " + N(x + Between(2, 200)) + " " + N(y + Between(2, 150)) + " " +
            N(Next(360)) + " " + N(Next(720)));
        break;
      }
      case Scroll: Gfx("SCROLL 0 0 639 287 " + N(Between(-8, 8)) + " " + N(Between(-4, 4))); break;
      case Clear:
        Gfx("CLEAR " + N(Between(0, 320)) + " " + N(Between(0, 144)) + " " + N(Between(320, 640)) + " 288");
        break;
      case Fill: {
        // A closed square in the ink, so the fill stays inside it.
        const int x = Between(0, 600), y = Between(0, 250), d = Between(6, 30);
        Gfx("MOVETO " + N(x) + " " + N(y));
        Gfx("DRAWTO " + N(x + d) + " " + N(y));
        Gfx("DRAWTO " + N(x + d) + " " + N(y + d));
        Gfx("DRAWTO " + N(x) + " " + N(y + d));
        Gfx("DRAWTO " + N(x) + " " + N(y));
        Gfx("FILL " + N(x + d / 2) + " " + N(y + d / 2));
        break;
      }
      case SizeQuery: Gfx("?"); break;
      // Refused, so shown: the escape stage lets go of ESC [ ?, whose ESC draws nothing.
      case BadEscape:
        wire_ += "\x1b[?25l";
        if (log_) *log_ += "[?25l";
        break;
      // Refused, so shown whole; its LF is not swallowed.
      case BadGraphics:
        wire_ +=
            "\x10"
            "CIRCLE 1 2 3\r\n";
        if (log_) *log_ += "CIRCLE 1 2 3\r\n";
        break;
      case KindCount: break;
    }
  }
};

// The peer: writes records into the pseudo-terminal's master until the time is up, and reads
// back what the terminal answers (the size replies).
class Peer {
 public:
  explicit Peer(int master) : master_(master) {}
  void Run(Steady::time_point until) {
    std::string block;
    while (Steady::now() < until) {
      block.clear();
      while (block.size() < WriteBlock) {
        if (Stream::IsSizeQuery(records_)) ++queries_;
        Stream::Append(records_++, block, nullptr);
      }
      Write(block);
    }
    done_ = true;
  }
  // Reads the terminal's answers, checking them against the size reply as they come; nothing of
  // them is kept, so the peer's own memory stays flat.
  void DrainAnswers() {
    char buf[4096];
    for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;)
      for (ssize_t k = 0; k < n; ++k) answersOk_ = answersOk_ && buf[k] == SizeReply[answerBytes_++ % SizeReply.size()];
  }
  bool Done() const { return done_; }
  uint64_t Records() const { return records_; }
  uint64_t Bytes() const { return bytes_; }
  uint64_t Queries() const { return queries_; }
  // Every answer was the size reply, and there was one for each query.
  bool AnswersOk() const { return answersOk_ && answerBytes_ == queries_ * SizeReply.size(); }

 private:
  void Write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      pollfd p{master_, POLLOUT | POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      if (p.revents & POLLIN) DrainAnswers();
      if (!(p.revents & POLLOUT)) continue;
      const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        bytes_ += static_cast<uint64_t>(n);
      }
    }
  }

  int master_;
  std::atomic<uint64_t> records_{0}, bytes_{0};
  uint64_t queries_ = 0;
  std::atomic<bool> done_{false};
  // Touched by the peer's thread until done_, then by the main thread.
  uint64_t answerBytes_ = 0;
  bool answersOk_ = true;
};

class Silence final : public Sound {
 public:
  void Beep(uint32_t, uint32_t) override {}
};

class PaintCounter final : public QObject {
 public:
  int Paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

double RssMb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

// What the program holds on the heap, to tell a leak (this grows too) from the allocator's
// fragmentation (only the resident size grows).
double HeapMb() { return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0); }

struct Sample {
  int Second;
  double Rss, Heap;
  int Paints, Renders;
  uint64_t Bytes;
};

// Compares the log file with the log the stream's records must leave, block by block.
bool CheckLog(const std::string& path, uint64_t records, uint64_t& expectedSize, uint64_t& actualSize) {
  std::ifstream in(path, std::ios::binary);
  std::string expected, actual;
  uint64_t offset = 0;
  bool same = true;
  expectedSize = 0;
  for (uint64_t i = 0; i < records && same;) {
    expected.clear();
    std::string wire;
    while (i < records && expected.size() < (1u << 20)) {
      Stream::Append(i++, wire, &expected);
      wire.clear();
    }
    expectedSize += expected.size();
    actual.resize(expected.size());
    in.read(actual.data(), static_cast<std::streamsize>(actual.size()));
    actual.resize(static_cast<size_t>(in.gcount()));
    if (actual != expected) {
      size_t at = 0;
      while (at < actual.size() && actual[at] == expected[at]) ++at;
      std::fprintf(stderr, "log differs at byte %llu\n", static_cast<unsigned long long>(offset + at));
      same = false;
    }
    offset += actual.size();
  }
  std::error_code ec;
  actualSize = std::filesystem::file_size(path, ec);
  return same && actualSize == expectedSize;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: %s [--seconds=600] [--no-command-window] [--dir=PATH]\n", argv[0]);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  test::PtyPair pty(/*nonBlockingMaster=*/true, /*keepSlave=*/true);
  if (pty.Path.empty()) {
    std::perror("openpty");
    return 1;
  }
  const int master = pty.Master, slave = pty.Slave;
  const char* slaveName = pty.Path.c_str();
  std::string dir = options->Dir;
  if (dir.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-soak.XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    dir = pattern;
  }

  test::FakeDialogs dialogs;
  dialogs.EveryAnswer = std::string(slaveName) + ":115200";
  dialogs.EveryFile = dir + "/soak-log.txt";
  dialogs.EchoMessages = true;
  Silence silence;
  TForm2 form2;
  TForm1 form1(form2, PlatformBundle{nullptr, &silence, nullptr, nullptr, &dialogs, nullptr});
  form1.show();
  if (options->CommandWindow) form2.show();
  PaintCounter paints;
  form1.Image1->installEventFilter(&paints);
  form1.SpeedButton1Click();
  form1.SpeedButton2Click();
  TerminalState& st = form1.State();
  if (!st.Online || !st.Logging) {
    std::fprintf(stderr, "could not connect to %s or start the log %s\n", slaveName, dialogs.EveryFile->c_str());
    return 1;
  }

  const Steady::time_point start = Steady::now();
  Peer peer(master);
  std::thread writer([&] { peer.Run(start + std::chrono::seconds(options->Seconds)); });

  std::vector<Sample> samples;
  int paintsBefore = 0, rendersBefore = 0;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    const int second = static_cast<int>(std::lround(std::chrono::duration<double>(Steady::now() - start).count()));
    samples.push_back({second, RssMb(), HeapMb(), paints.Paints - paintsBefore,
                       form1.Image1->RenderCount() - rendersBefore, peer.Bytes()});
    paintsBefore = paints.Paints;
    rendersBefore = form1.Image1->RenderCount();
    const Sample& s = samples.back();
    std::printf("%4ds  rss %7.2f MB  heap %6.2f MB  paints %4d  renders %4d  streamed %8.1f MB%s\n", s.Second, s.Rss,
                s.Heap, s.Paints, s.Renders, s.Bytes / 1e6, st.Logging ? "" : "  (not logging)");
    std::fflush(stdout);
  });
  sampler.start(SampleSeconds * 1000);
  // The end: the peer has stopped, the terminal has read everything, and the line is quiet.
  // A loop of its own, since the application's quit would close the window (and the log).
  QEventLoop loop;
  QTimer finish;
  QObject::connect(&finish, &QTimer::timeout, [&] {
    int pending = 0;
    if (peer.Done() && ioctl(slave, FIONREAD, &pending) == 0 && pending == 0 && ElapsedSince(st, st.LastRxTick) > 300)
      loop.quit();
  });
  finish.start(100);
  loop.exec();
  writer.join();
  const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
  peer.DrainAnswers();

  const bool stillLogging = st.Logging;
  if (stillLogging) form1.SpeedButton2Click();  // stop logging: the file is complete
  form1.SpeedButton1Click();                    // disconnect

  uint64_t expectedLog = 0, actualLog = 0;
  const bool logOk = stillLogging && CheckLog(*dialogs.EveryFile, peer.Records(), expectedLog, actualLog);
  const bool answersOk = peer.AnswersOk();

  // Memory after the first minute (after the first sample in a shorter run) is the baseline.
  const int settle = options->Seconds > SettleSeconds + SampleSeconds ? SettleSeconds : SampleSeconds;
  const Sample* base = nullptr;
  for (const Sample& s : samples)
    if (!base && s.Second >= settle - SampleSeconds / 2) base = &s;
  double peak = base ? base->Rss : 0, last = samples.empty() ? 0 : samples.back().Rss;
  int minPaints = INT32_MAX, maxPaints = 0, minRenders = INT32_MAX;
  for (const Sample& s : samples) {
    if (base && s.Second >= base->Second) peak = std::max(peak, s.Rss);
    minPaints = std::min(minPaints, s.Paints);
    maxPaints = std::max(maxPaints, s.Paints);
    minRenders = std::min(minRenders, s.Renders);
  }
  const double growth = base ? peak - base->Rss : 0;
  const bool memoryOk = base && growth <= AllowedGrowthMb;
  const bool paintsOk = !samples.empty() && minPaints > 0 && minRenders > 0;
  const bool quiet = dialogs.Messages.empty();

  std::printf("\nsoak: %.0f s, command window %s\n", seconds, options->CommandWindow ? "shown" : "hidden");
  std::printf("  streamed   %.1f MB in %llu records, %.2f MB/s\n", peer.Bytes() / 1e6,
              static_cast<unsigned long long>(peer.Records()), peer.Bytes() / 1e6 / seconds);
  std::printf(
      "  rss        %.2f MB at %d s (baseline), peak after it %.2f MB, at end %.2f MB, growth %.2f MB (limit %.0f): "
      "%s\n",
      base ? base->Rss : 0, base ? base->Second : 0, peak, last, growth, AllowedGrowthMb, memoryOk ? "ok" : "FAIL");
  std::printf("  heap       %.2f MB in use at the baseline, %.2f MB at end\n", base ? base->Heap : 0,
              samples.empty() ? 0 : samples.back().Heap);
  std::printf("  log        %llu bytes, expected %llu, identical: %s%s\n", static_cast<unsigned long long>(actualLog),
              static_cast<unsigned long long>(expectedLog), logOk ? "ok" : "FAIL",
              stillLogging ? "" : " (logging had stopped by itself)");
  std::printf("  paints     per %d s: min %d, max %d (renders min %d): %s\n", SampleSeconds, minPaints, maxPaints,
              minRenders, paintsOk ? "ok" : "FAIL");
  std::printf("  size query %llu asked, answers %s; message boxes: %zu\n",
              static_cast<unsigned long long>(peer.Queries()), answersOk ? "ok" : "FAIL", dialogs.Messages.size());
  if (options->Dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  return memoryOk && logOk && paintsOk && answersOk && quiet ? 0 : 1;
}
