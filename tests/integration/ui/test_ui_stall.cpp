// SPDX-License-Identifier: MIT
// The real window while a peer stalls, the ending signals, and long reports in the command window.
#include "serial/tx_unsent.h"
#include "support/ui_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "engine/esc_interpreter.h"
#include "io/serial/posix_serial.h"
#include "serial/serial_port.h"
#include "support/bwbasic_peer.h"
#include "support/pty_pair.h"
#include "ui/shutdown_signals.h"

extern char** environ;

namespace quorvel::test {
namespace {

// A pseudo-terminal whose master side the test reads only when it wants to.
struct Pty : PtyPair {
  // Everything waiting, until nothing more comes for quietMs.
  std::string Drain(int quietMs) const {
    std::string out;
    char buf[65536];
    pollfd p{Master, POLLIN, 0};
    while (::poll(&p, 1, quietMs) > 0) {
      const ssize_t n = ::read(Master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
};

// Counts paint events and the longest gap between the ticks of a 10 ms timer: the longest time
// the event loop was kept from serving its timers.
class LoopWatch : public QObject {
 public:
  LoopWatch() {
    QCoreApplication::instance()->installEventFilter(this);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      if (last_.isValid()) LongestGapMs = std::max(LongestGapMs, last_.restart());
      else last_.start();
    });
    timer_.start(10);
  }
  ~LoopWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++Paints;
    return false;
  }
  int Paints = 0;
  qint64 LongestGapMs = 0;

 private:
  QTimer timer_;
  QElapsedTimer last_;
};

// The window with the real clock and the real serial port, its timers running.
class StallTest : public ::testing::Test {
 protected:
  PosixSerial Serial;
  FakeTextFileFactory Files;
  FakeDialogs Dialogs;
  FakeClipboard Clipboard;
  FakeSound Sound;
  TForm2 Form2;
  std::unique_ptr<TForm1> Form1;
  WindowDriver Win() const { return WindowDriver(*Form1); }
  Pty Line;

  void SetUp() override {
    ASSERT_FALSE(Line.Path.empty());
    Form1 = std::make_unique<TForm1>(Form2, PlatformBundle{nullptr, &Sound, &Serial, &Files, &Dialogs, &Clipboard});
    Form1->show();
    ASSERT_TRUE(WaitExposed(Form1.get()));
    Dialogs.Answers.push_back(Line.Path + ":115200");
    Win().ClickEntry(Entry::Connect);
    ASSERT_TRUE(St().Online);
  }
  TerminalState& St() { return Form1->State(); }
  void Type(Qt::Key key, Qt::KeyboardModifiers mods, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(Form1.get(), &press);
    QApplication::sendEvent(Form1.get(), &release);
  }
  // An upload far beyond what the line buffers, pasted; it stalls at once, nobody reading.
  std::string PasteLongUpload() {
    std::string text;
    for (int i = 0; text.size() < 400000; ++i) text += "10 PRINT " + std::to_string(i) + std::string(4000, '=') + "\r";
    Clipboard.Content = text;
    Win().ClickEntry(Entry::Paste);
    for (int i = 0; i < 300 && !HasUnsent(St()); ++i) RunEvents(10);
    return text;
  }
};

// Stalled for 5 s: the window keeps painting and serving its timers; Alt+Z cancels the upload,
// a key typed then goes out after what the port had taken on, once the peer reads again.
TEST_F(StallTest, TheWindowLivesThroughAStallAndAKeyFollowsOnceThePeerReads) {
  const std::string text = PasteLongUpload();
  ASSERT_TRUE(HasUnsent(St())) << "the line never filled";
  LoopWatch watch;
  QTimer::singleShot(1000, Form1.get(), [this] {
    Type(Qt::Key_Z, Qt::AltModifier);
    Type(Qt::Key_K, Qt::NoModifier, "k");
  });
  RunEvents(5000);
  EXPECT_EQ(St().UploadPos, 0) << "Alt+Z worked during the stall";
  EXPECT_TRUE(St().Online);
  EXPECT_GT(watch.Paints, 0);
  EXPECT_LT(watch.LongestGapMs, 1000) << "no callback held the event loop; a blocked write would hold it 5 s";
  RecordProperty("longest_loop_gap_ms", static_cast<int>(watch.LongestGapMs));
  RecordProperty("paints", watch.Paints);
  std::string received;
  std::atomic<bool> done{false};
  std::thread peer([&] {
    received = Line.Drain(2000);
    done = true;
  });
  while (!done) RunEvents(20);
  peer.join();
  ASSERT_GE(received.size(), 2u);
  EXPECT_EQ(received.back(), 'k');
  EXPECT_TRUE(text.compare(0, received.size() - 1, received, 0, received.size() - 1) == 0);
  EXPECT_TRUE(Dialogs.Messages.empty());
}

TEST_F(StallTest, DisconnectAndCloseWorkDuringAStall) {
  PasteLongUpload();
  ASSERT_TRUE(HasUnsent(St()));
  Win().ClickEntry(Entry::Connect);
  EXPECT_FALSE(St().Online);
  EXPECT_FALSE(HasUnsent(St()));
  EXPECT_NE(St().UploadPos, 0) << "the upload waits for the next connect";
  Dialogs.Answers.push_back(Line.Path + ":115200");
  Win().ClickEntry(Entry::Connect);
  ASSERT_TRUE(St().Online);
  RunEvents(200);
  ASSERT_TRUE(HasUnsent(St()));
  QElapsedTimer closing;
  closing.start();
  Form1->close();
  EXPECT_FALSE(Form1->isVisible());
  EXPECT_FALSE(St().Online);
  EXPECT_LT(closing.elapsed(), 5000);
}

// Each ending signal closes the window in order, through the event loop: the port is closed and
// the log holds every byte shown, the ones still in its buffer included.
TEST_F(UiTest, AnEndingSignalClosesTheWindowInOrder) {
  InstallShutdownSignals();
  for (const int signo : {SIGTERM, SIGINT, SIGHUP}) {
    Open();
    ShutdownSignals endingSignals(*Form1);
    GoOnline();
    Dialogs.Files.push_back(std::string("log.txt"));
    Win().ClickEntry(Entry::Log);
    ASSERT_TRUE(St().Logging);
    const std::string shown = "shown before the signal\r\n" + std::string(300, 'x') + "tail";
    Feed(shown);
    const int closes = Serial.Count("CloseHandle");
    ::raise(signo);
    EXPECT_TRUE(Form1->isVisible()) << "the handler itself does nothing but note it";
    for (int i = 0; i < 100 && Form1->isVisible(); ++i) RunEvents(10);
    EXPECT_FALSE(Form1->isVisible()) << signo;
    EXPECT_EQ(CaughtShutdownSignal(), signo);
    EXPECT_EQ(Serial.Count("CloseHandle"), closes + 1) << signo;
    EXPECT_FALSE(St().Online);
    EXPECT_FALSE(St().Logging);
    EXPECT_TRUE(Files.Disk["log.txt"] == shown) << signo;
  }
}

// The real program, connected from its command line: each ending signal ends it through the
// orderly close (the port let go: its lock file gone, its exclusive flag cleared), with the
// status a shell gives a program ended by that signal; a broken pipe never ends it.
TEST(ProgramSignals, EachEndingSignalEndsTheProgramInOrder) {
  const std::string program = std::string(QUORVEL_BINARY_DIR) + "/quorvel";
  ASSERT_EQ(::access(program.c_str(), X_OK), 0);
  for (const int signo : {SIGTERM, SIGINT, SIGHUP}) {
    Pty line;
    ASSERT_FALSE(line.Path.empty());
    std::string portSpec = line.Path + ":115200";
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), portSpec.data(), nullptr};
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e != nullptr; ++e)
      if (std::string(*e).rfind("QT_QPA_PLATFORM=", 0) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    // Online once its lock file names it (where the lock folder takes one).
    const std::string lock = "/run/lock/LCK.." + line.Path.substr(5).replace(3, 1, "_");
    const bool locks = ::access("/run/lock", W_OK) == 0;
    for (int i = 0; i < 500 && locks && std::atoi(ReadAll(lock).c_str()) != pid; ++i) ::usleep(10000);
    if (locks) {
      EXPECT_EQ(std::atoi(ReadAll(lock).c_str()), pid) << "never went online";
    }
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    auto mask = [&](const char* field) {
      std::ifstream in(status);
      for (std::string text; std::getline(in, text);)
        if (text.rfind(field, 0) == 0) return std::stoull(text.substr(std::string(field).size()), nullptr, 16);
      return 0ull;
    };
    const unsigned long long ending = (1ull << (SIGTERM - 1)) | (1ull << (SIGINT - 1)) | (1ull << (SIGHUP - 1));
    EXPECT_EQ(mask("SigCgt:") & ending, ending);
    EXPECT_NE(mask("SigIgn:") & (1ull << (SIGPIPE - 1)), 0u) << "SIGPIPE is ignored";
    ::kill(pid, signo);
    int wstatus = 0;
    pid_t ended = 0;
    for (int i = 0; i < 1000 && ended == 0; ++i) {
      ended = ::waitpid(pid, &wstatus, WNOHANG);
      if (ended == 0) ::usleep(10000);
    }
    if (ended == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      ADD_FAILURE() << "still running 10 s after signal " << signo;
      continue;
    }
    EXPECT_TRUE(WIFEXITED(wstatus)) << "ended by its own close, not by the signal " << signo;
    EXPECT_EQ(WEXITSTATUS(wstatus), 128 + signo);
    EXPECT_NE(::access(lock.c_str(), F_OK), 0) << "the lock went with the port";
    // The master is still open here, so a flag left set would outlive the program.
    const int probe = ::open(line.Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (probe >= 0) {
      int held = -1;
      EXPECT_EQ(::ioctl(probe, TIOCGEXCL, &held), 0);
      EXPECT_EQ(held, 0) << "the exclusive flag was cleared at the close";
      ::close(probe);
    } else {
      ADD_FAILURE() << "the port stays refused: " << std::strerror(errno);
    }
  }
}

// A report line of 64 KiB shows as its first KiB and the count of bytes left out; a short one
// shows whole.
TEST_F(UiTest, ALongReportShowsItsFirstKibibyte) {
  Form2.show();
  const std::string digits(65536, '7');
  Feed(
      "\x1b[1A"
      "\x1b[" +
      digits);
  Form2.FlushList();
  const QStringList lines = Form2.RichEdit1->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0].toStdString(), "000001  PASS: <ESC>[1A");
  const std::string full = "000002  FAIL: <ESC>[" + digits.substr(0, EscBufferLimit - 2);
  EXPECT_EQ(lines[1].toStdString(),
            full.substr(0, 1024) + " ... (" + std::to_string(full.size() - 1024) + " more bytes)");
}

}  // namespace
}  // namespace quorvel::test
