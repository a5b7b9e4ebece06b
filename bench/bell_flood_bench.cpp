// SPDX-License-Identifier: MIT
// Line noise into the real main window: random bytes (BELs among them, about 16 per 4 KiB) at
// full pseudo-terminal speed, with the real bell, while keys are typed; measures how fast the
// bytes are accepted and how long a typed key takes to reach the peer. The rate is judged
// against the same bytes read from the same pseudo-terminal by a plain reader in the same run,
// before and after, since on a loaded machine the kernel's pseudo-terminal sets the pace.
//   bell_flood_bench [--megabytes=100] [--key-every-ms=100]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/dialogs.h"
#include "support/fakes.h"
#include "support/pty_pair.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace {

using namespace quorvel;
using Steady = std::chrono::steady_clock;

constexpr size_t WriteBlock = 65536;
constexpr char KeyByte = 'k';  // never part of what the terminal answers on its own (ACK, size replies)
// The window's rate as a share of the plain reader's.
constexpr double RequiredShare = 0.2;
constexpr double RequiredKeyMs = 50.0;

struct Options {
  uint64_t Bytes = 100ull * 1000 * 1000;
  int KeyEveryMs = 100;
};

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.rfind("--megabytes=", 0) == 0) o.Bytes = std::strtoull(argv[i] + 12, nullptr, 10) * 1000 * 1000;
    else if (a.rfind("--key-every-ms=", 0) == 0) o.KeyEveryMs = std::atoi(argv[i] + 15);
    else return std::nullopt;
  }
  if (o.Bytes == 0 || o.KeyEveryMs <= 0) return std::nullopt;
  return o;
}

// The flood's bytes, block after block, the same in every run.
class Noise {
 public:
  const char* Next(size_t size) {
    for (size_t i = 0; i < (size + 7) / 8; ++i) block_[i] = random_();
    return reinterpret_cast<const char*>(block_.data());
  }

 private:
  std::mt19937_64 random_{20261221};
  std::vector<uint64_t> block_ = std::vector<uint64_t>(WriteBlock / 8);
};

// The same bytes written into the same pseudo-terminal and read by a loop that does nothing
// with them: what the line itself allows at this moment.
double PlainReaderMbPerS(int master, int slave, uint64_t total) {
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  const Steady::time_point start = Steady::now();
  std::thread writer([&] {
    Noise noise;
    for (uint64_t written = 0; written < total;) {
      const size_t size = static_cast<size_t>(std::min<uint64_t>(WriteBlock, total - written));
      const char* data = noise.Next(size);
      for (size_t done = 0; done < size;) {
        pollfd p{master, POLLOUT, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::write(master, data + done, size - done);
        if (n > 0) done += static_cast<size_t>(n);
      }
      written += size;
    }
  });
  char buf[4096];
  for (uint64_t got = 0; got < total;) {
    pollfd p{slave, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) break;
    const ssize_t n = ::read(slave, buf, sizeof buf);
    if (n > 0) got += static_cast<uint64_t>(n);
  }
  writer.join();
  return static_cast<double>(total) / 1e6 / std::chrono::duration<double>(Steady::now() - start).count();
}

// The peer: writes the random bytes as fast as the line takes them, and times each typed key
// from the moment it was sent into the window to the moment it arrives here.
class Peer {
 public:
  Peer(int master, uint64_t total) : master_(master), total_(total) {}

  void Run() {
    Noise noise;
    while (written_ < total_) {
      const size_t size = static_cast<size_t>(std::min<uint64_t>(WriteBlock, total_ - written_));
      Write(noise.Next(size), size);
    }
    done_ = true;
    // Keys typed after the last byte still count.
    const Steady::time_point until = Steady::now() + std::chrono::milliseconds(300);
    while (Steady::now() < until) Poll(20);
  }

  void KeySent() {
    std::lock_guard lock(mutex_);
    sent_.push_back(Steady::now());
  }
  bool Done() const { return done_; }
  uint64_t Written() const { return written_; }
  std::vector<double> LatenciesMs() {
    std::lock_guard lock(mutex_);
    return latencies_;
  }
  size_t KeysSent() {
    std::lock_guard lock(mutex_);
    return sent_.size();
  }

 private:
  void Write(const char* data, size_t size) {
    for (size_t done = 0; done < size;) {
      if (!Poll(100)) continue;
      const ssize_t n = ::write(master_, data + done, size - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        written_ += static_cast<uint64_t>(n);
      }
    }
  }
  // Reads what the terminal sends; true when the line takes more bytes.
  bool Poll(int ms) {
    pollfd p{master_, static_cast<short>(done_ ? POLLIN : POLLIN | POLLOUT), 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    if (p.revents & POLLIN) ReadAnswers();
    return (p.revents & POLLOUT) != 0;
  }
  void ReadAnswers() {
    char buf[4096];
    for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;)
      for (ssize_t i = 0; i < n; ++i)
        if (buf[i] == KeyByte) Arrived();
  }
  void Arrived() {
    const Steady::time_point now = Steady::now();
    std::lock_guard lock(mutex_);
    if (arrived_ < sent_.size())
      latencies_.push_back(std::chrono::duration<double, std::milli>(now - sent_[arrived_++]).count());
  }

  int master_;
  uint64_t total_;
  std::atomic<uint64_t> written_{0};
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::vector<Steady::time_point> sent_;
  size_t arrived_ = 0;
  std::vector<double> latencies_;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: %s [--megabytes=100] [--key-every-ms=100]\n", argv[0]);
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
  const double plainBefore = PlainReaderMbPerS(master, slave, options->Bytes);

  test::FakeDialogs dialogs;
  dialogs.EveryAnswer = std::string(slaveName) + ":115200";
  dialogs.EchoMessages = true;
  TForm2 form2;
  // The program's own clock, bell and serial port: only the prompt is scripted.
  TForm1 form1(form2, PlatformBundle{nullptr, nullptr, nullptr, nullptr, &dialogs, nullptr});
  form1.show();
  form1.SpeedButton1Click();
  TerminalState& st = form1.State();
  if (!st.Online) {
    std::fprintf(stderr, "could not connect to %s\n", slaveName);
    return 1;
  }

  Peer peer(master, options->Bytes);
  const Steady::time_point start = Steady::now();
  std::thread writer([&] { peer.Run(); });

  QTimer typist;
  QObject::connect(&typist, &QTimer::timeout, [&] {
    peer.KeySent();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, QString(QChar(KeyByte)));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_K, Qt::NoModifier, QString(QChar(KeyByte)));
    QApplication::sendEvent(&form1, &press);
    QApplication::sendEvent(&form1, &release);
  });
  typist.start(options->KeyEveryMs);

  // Accepted: the peer has written everything and the terminal has read it all.
  double acceptSeconds = 0;
  QEventLoop loop;
  QTimer finish;
  QObject::connect(&finish, &QTimer::timeout, [&] {
    int pending = 0;
    if (acceptSeconds == 0 && peer.Done() && ioctl(slave, FIONREAD, &pending) == 0 && pending == 0) {
      acceptSeconds = std::chrono::duration<double>(Steady::now() - start).count();
      typist.stop();
    }
    if (acceptSeconds > 0 && peer.KeysSent() == peer.LatenciesMs().size()) loop.quit();
    if (acceptSeconds > 0 && std::chrono::duration<double>(Steady::now() - start).count() > acceptSeconds + 2)
      loop.quit();
  });
  finish.start(5);
  loop.exec();
  writer.join();
  form1.SpeedButton1Click();
  const double plainAfter = PlainReaderMbPerS(master, slave, options->Bytes);

  const std::vector<double> latencies = peer.LatenciesMs();
  const double mbPerS = static_cast<double>(peer.Written()) / 1e6 / acceptSeconds;
  const double worst = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
  const double plain = (plainBefore + plainAfter) / 2;
  const bool rateOk = mbPerS > RequiredShare * plain;
  const bool keysOk = !latencies.empty() && latencies.size() == peer.KeysSent() && worst < RequiredKeyMs;
  std::printf("bell flood: %.1f MB of random bytes accepted in %.2f s: %.2f MB/s\n",
              static_cast<double>(peer.Written()) / 1e6, acceptSeconds, mbPerS);
  std::printf(
      "  a plain reader of the same bytes on the same line: %.1f MB/s before, %.1f after; the window\n"
      "  takes %.1f%% of their mean (more than %.0f%%): %s\n",
      plainBefore, plainAfter, 100 * mbPerS / plain, 100 * RequiredShare, rateOk ? "ok" : "FAIL");
  std::printf(
      "  keys typed %zu, arrived %zu; key to peer median %.2f ms, 99%% %.2f ms, worst %.2f ms (under %.0f): %s\n",
      peer.KeysSent(), latencies.size(), Percentile(latencies, 0.5), Percentile(latencies, 0.99), worst, RequiredKeyMs,
      keysOk ? "ok" : "FAIL");
  std::printf("  message boxes: %zu\n", dialogs.Messages.size());
  return rateOk && keysOk && dialogs.Messages.empty() ? 0 : 1;
}
