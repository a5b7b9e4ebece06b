// SPDX-License-Identifier: MIT
// Plain streams at full pseudo-terminal speed into the real main window: how fast they are taken,
// what they cost the window's thread per megabyte, and how often the picture is rendered; the
// figures of a long stream beside a short one show whether the cost per byte stays flat.
//   stream_bench [--runs=3] [--sizes=1,16,64] [--each=MB] [--gap=50] [--yes-lines=1000000]
//                [--hex-view] [--timestamps] [--script=FILE.lua]
// --hex-view streams with the hex view (Alt+V) open; --timestamps with the time column and the
// rows' times under the pointer on.
// With --script, the Lua script runs in the window throughout (one that waits on expect shows what
// a waiting script costs the stream).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/dialogs.h"
#include "support/fakes.h"
#include "support/pty_pair.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/layer_view.h"
#include "ui/script_host.h"

namespace {

using namespace quorvel;
using Steady = std::chrono::steady_clock;

struct Options {
  int Runs = 3;
  std::vector<int> SizesMb = {1, 16, 64};
  int YesLines = 1000000;
  int EachMb = 0;  // how much each size streams in a run; 0: as much as the longest size
  int GapMs = 50;  // the pause between the streams of one size
  bool HexView = false;
  bool Timestamps = false;
  std::string Script;
};

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.rfind("--runs=", 0) == 0) {
      o.Runs = std::atoi(argv[i] + 7);
    } else if (a.rfind("--sizes=", 0) == 0) {
      o.SizesMb.clear();
      std::stringstream list(std::string(a.substr(8)));
      for (std::string n; std::getline(list, n, ',');) o.SizesMb.push_back(std::atoi(n.c_str()));
    } else if (a.rfind("--gap=", 0) == 0) {
      o.GapMs = std::atoi(argv[i] + 6);
    } else if (a.rfind("--each=", 0) == 0) {
      o.EachMb = std::atoi(argv[i] + 7);
    } else if (a.rfind("--script=", 0) == 0) {
      o.Script = std::string(a.substr(9));
    } else if (a.rfind("--yes-lines=", 0) == 0) {
      o.YesLines = std::atoi(argv[i] + 12);
    } else if (a == "--hex-view") {
      o.HexView = true;
    } else if (a == "--timestamps") {
      o.Timestamps = true;
    } else {
      return std::nullopt;
    }
  }
  if (o.Runs <= 0 || o.SizesMb.empty() || o.YesLines < 0 || o.EachMb < 0 || o.GapMs < 0) return std::nullopt;
  for (int mb : o.SizesMb)
    if (mb <= 0) return std::nullopt;
  return o;
}

// Lines of a program listing with a running number, 80 bytes each; a megabyte of them is
// written over and over.
std::string PlainText(size_t bytes) {
  std::string text;
  text.reserve(bytes + 100);
  for (int line = 0; text.size() < bytes; ++line) {
    std::string l = "10 PRINT \"line " + std::to_string(line) + " of the listing\": GOTO 10: REM padding";
    l.resize(78, '.');
    text += l + "\r\n";
  }
  text.resize(bytes);
  return text;
}

std::string YesLines(int lines) {
  std::string text;
  text.reserve(static_cast<size_t>(lines) * 2);
  for (int i = 0; i < lines; ++i) text += "y\n";
  return text;
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// The window thread's CPU time, exact to the nanosecond (the scheduler's own count, including
// the slice running now), and the part of it the kernel sampled as spent in the kernel (the
// pseudo-terminal's reads and wake-ups), which is only as fine as its tick.
double ThreadCpuSeconds(double* system = nullptr) {
  if (system) {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    *system = Seconds(u.ru_stime);
  }
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Figures {
  double Seconds = 0, CpuSeconds = 0, SystemSeconds = 0;
  int Renders = 0;
  double Mb = 0;
  double MbPerS() const { return Mb / Seconds; }
  double MbPerCpuS() const { return Mb / CpuSeconds; }
  double RendersPerS() const { return Renders / Seconds; }
  Figures& operator+=(const Figures& o) {
    Seconds += o.Seconds, CpuSeconds += o.CpuSeconds, SystemSeconds += o.SystemSeconds;
    Renders += o.Renders, Mb += o.Mb;
    return *this;
  }
};

// One stream written by a peer thread while the window's event loop runs on this thread; done
// when the peer has written everything and the line holds nothing unread. The peer writes the
// text `repeat` times over, so that a long stream need not stream its source through the caches.
Figures Stream(TForm1& form, int master, int slave, const std::string& text, int repeat) {
  std::atomic<bool> written{false};
  const int rendersBefore = form.Image1->RenderCount();
  double systemBefore = 0;
  const double cpuBefore = ThreadCpuSeconds(&systemBefore);
  const Steady::time_point start = Steady::now();
  std::thread peer([&] {
    for (int r = 0; r < repeat; ++r)
      for (size_t done = 0; done < text.size();) {
        pollfd p{master, POLLOUT, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::write(master, text.data() + done, std::min<size_t>(text.size() - done, 65536));
        if (n > 0) done += static_cast<size_t>(n);
      }
    written = true;
  });
  QEventLoop loop;
  QTimer finish;
  // The stream is taken when the line holds nothing unread; its cost runs on until the picture
  // shows its end, since a short stream would otherwise leave its one render uncounted.
  std::optional<Steady::time_point> taken;
  QObject::connect(&finish, &QTimer::timeout, [&] {
    int pending = 0;
    if (!taken && written && ioctl(slave, FIONREAD, &pending) == 0 && pending == 0 && form.State().RxCarry.empty())
      taken = Steady::now();
    if (taken && !form.Image1->HasChanges()) loop.quit();
  });
  finish.start(2);
  loop.exec();
  Figures f;
  f.Seconds = std::chrono::duration<double>(*taken - start).count();
  double system = 0;
  f.CpuSeconds = ThreadCpuSeconds(&system) - cpuBefore;
  f.SystemSeconds = system - systemBefore;
  f.Renders = form.Image1->RenderCount() - rendersBefore;
  f.Mb = static_cast<double>(text.size()) * repeat / 1e6;
  peer.join();
  return f;
}

void Settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// A figure over the runs: its median, which the machine's other work moves least, and its range.
struct Spread {
  std::vector<double> Values;
  void Add(double v) { Values.push_back(v); }
  double Median() const {
    std::vector<double> v = Values;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  double Lo() const { return *std::min_element(Values.begin(), Values.end()); }
  double Hi() const { return *std::max_element(Values.begin(), Values.end()); }
};

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: %s [--runs=3] [--sizes=1,16,64] [--each=MB] [--gap=50] [--yes-lines=1000000] "
                 "[--hex-view] [--timestamps] [--script=FILE.lua]\n",
                 argv[0]);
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
  test::FakeDialogs dialogs;
  dialogs.EveryAnswer = std::string(slaveName) + ":115200";
  dialogs.EchoMessages = true;
  TForm2 form2;
  TForm1 form1(form2, PlatformBundle{nullptr, nullptr, nullptr, nullptr, &dialogs, nullptr});
  form1.show();
  if (options->Timestamps) {
    UserSettings timed;
    timed.Times = TimeColumn::Wall;
    form1.UseSettings(timed, nullptr, timed);
  }
  if (options->HexView) form1.OpenHexView();
  form1.SpeedButton1Click();
  if (!form1.State().Online) {
    std::fprintf(stderr, "could not connect to %s\n", slaveName);
    return 1;
  }
  std::optional<ScriptSession> script;
  if (!options->Script.empty()) {
    script.emplace(form1, ScriptStart{options->Script, {}, false, false}, std::string());
    script->Start();
  }

  struct Case {
    std::string Name;
    std::string Text;
    int Repeat;
    int Streams;
    int GapMs;
    std::vector<Figures> Runs;
  };
  // A short stream is run as many times as makes the longest one, so that each size is measured
  // over about the same span: the machine's other work, which comes in bursts, then weighs on
  // each size alike, where one short stream alone often slips between the bursts. The shortest
  // size runs twice: each stream after a pause, as a stream typed for comes, and back to back,
  // which keeps the window as busy as one long stream does.
  const int longest =
      options->EachMb > 0 ? options->EachMb : *std::max_element(options->SizesMb.begin(), options->SizesMb.end());
  const std::string megabyte = PlainText(1000 * 1000);
  std::vector<Case> cases;
  for (int mb : options->SizesMb)
    cases.push_back({std::to_string(mb) + " MB plain", megabyte, mb, std::max(1, longest / mb), options->GapMs, {}});
  const Case shortest = cases.front();
  if (shortest.Streams > 1 && options->GapMs > 0)
    cases.push_back({shortest.Name + " b2b", megabyte, shortest.Repeat, shortest.Streams, 0, {}});
  if (options->YesLines > 0)
    cases.push_back({std::to_string(options->YesLines) + " x \"y\\n\"", YesLines(options->YesLines), 1, 1, 0, {}});

  std::printf(
      "streams through a pseudo-terminal into the window (%s), %d runs, cases in turn; each size streamed as often "
      "as makes %d MB, %d ms apart (b2b: back to back):\n",
      qgetenv("QT_QPA_PLATFORM").constData(), options->Runs, longest, options->GapMs);
  for (int run = 0; run < options->Runs; ++run)
    for (Case& c : cases) {
      Figures f;
      for (int k = 0; k < c.Streams; ++k) {
        Settle(k == 0 ? 300 : c.GapMs);
        f += Stream(form1, master, slave, c.Text, c.Repeat);
      }
      c.Runs.push_back(f);
      std::printf(
          "  run %d  %-20s %7.2f s  %7.2f MB/s  %7.2f MB per CPU-s (user %.2f, kernel %.2f ms/MB)  %6.1f renders/s\n",
          run + 1, c.Name.c_str(), f.Seconds, f.MbPerS(), f.MbPerCpuS(), (f.CpuSeconds - f.SystemSeconds) * 1e3 / f.Mb,
          f.SystemSeconds * 1e3 / f.Mb, f.RendersPerS());
      std::fflush(stdout);
    }
  std::printf("medians (and ranges) over the runs:\n");
  std::vector<std::pair<std::string, double>> perCpu;
  for (const Case& c : cases) {
    Spread rate, cost, renders;
    for (const Figures& f : c.Runs) {
      rate.Add(f.MbPerS());
      cost.Add(f.MbPerCpuS());
      renders.Add(f.RendersPerS());
    }
    std::printf("  %-20s %6.2f (%6.2f-%6.2f) MB/s   %6.2f (%6.2f-%6.2f) MB per CPU-s   %5.1f (%5.1f-%5.1f) renders/s\n",
                c.Name.c_str(), rate.Median(), rate.Lo(), rate.Hi(), cost.Median(), cost.Lo(), cost.Hi(),
                renders.Median(), renders.Lo(), renders.Hi());
    if (c.Name.find("plain") != std::string::npos) perCpu.emplace_back(c.Name, cost.Median());
  }
  // How far the cost per megabyte moves with the length of the stream: the shortest streams'
  // figure over each longer one's, 1 where it is flat.
  for (const auto& [name, cost] : perCpu)
    if (name.rfind(shortest.Name, 0) != 0)
      for (const auto& [shortName, shortCost] : perCpu)
        if (shortName.rfind(shortest.Name, 0) == 0)
          std::printf("MB per CPU-s, %s over %s: %.3f\n", shortName.c_str(), name.c_str(), shortCost / cost);
  form1.SpeedButton1Click();
  return 0;
}
