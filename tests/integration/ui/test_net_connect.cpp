// SPDX-License-Identifier: MIT
// The real window connecting to hostile network servers on the loopback: the event loop never
// stands still, every connect ends within its bound with a message that names the failed step,
// and Esc, DISCONNECT, closing the window or an ending signal end a connect at once.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>
#include <string>
#include <vector>

#include "support/full_backlog.h"
#include "support/ui_fixture.h"
#include "ui/shutdown_signals.h"

namespace quorvel::test {
namespace {

// The longest time between two ticks of a 2 ms timer: how long the event loop was kept from
// painting and from handling a key.
class LoopGap : public QObject {
 public:
  // The first tick only starts the clock; each later tick measures the time since the one before
  // and keeps the maximum. Ticks at 0, 2 and 182 ms give gaps of 2 and 180, so Longest is 180. The
  // timer fires only when the event loop runs, so a handler that blocks shows up as one long gap.
  LoopGap() {
    // Qt's default coarse timers may shift their ticks, which would blur gaps measured in
    // milliseconds.
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      if (last_.isValid()) Longest = std::max(Longest, last_.restart());
      else last_.start();
    });
    timer_.start(2);
  }
  qint64 Longest = 0;

 private:
  QTimer timer_;
  QElapsedTimer last_;
};

// tests/support/hostile_server.py playing one mode on a loopback port.
class HostileServer {
 public:
  // Blocks until the script prints its first line, which holds the port number. If the process
  // does not start or stays silent for 5 s, Port remains 0, so a test asserts on Port before it
  // relies on the server.
  explicit HostileServer(const std::string& mode, double limitS = 30) {
    process_.start("python3", {QUORVEL_SOURCE_DIR "/tests/support/hostile_server.py", QString::fromStdString(mode),
                               QString::number(limitS)});
    if (!process_.waitForStarted(5000) || !process_.waitForReadyRead(5000)) return;
    Port = process_.readLine().trimmed().toInt();
  }
  ~HostileServer() {
    // The wait reaps the killed process, so that the QProcess member is not destroyed while its
    // child still runs.
    process_.kill();
    process_.waitForFinished(5000);
  }
  // The result carries no line speed; the tests append it, as in Name() + ":9600".
  std::string Name(const char* scheme = "rfc2217://") const {
    return scheme + std::string("127.0.0.1:") + std::to_string(Port);
  }
  int Port = 0;

 private:
  QProcess process_;
};

// The window on the real clock and the real serial router; only the dialogs are doubles.
class NetConnect : public ::testing::Test {
 protected:
  FakeTextFileFactory Files;
  FakeDialogs Dialogs;
  FakeClipboard Clipboard;
  FakeSound Sound;
  TForm2 Form2;
  // Declared after Form2 and the doubles, so it is destroyed before them: the window is built on
  // references and pointers to them.
  std::unique_ptr<TForm1> Form1;
  WindowDriver Win() const { return WindowDriver(*Form1); }

  void SetUp() override {
    // A skip here returns before Form1 exists; GoogleTest then leaves out the test body, so
    // nothing touches the null pointer.
    if (QStandardPaths::findExecutable("python3").isEmpty()) GTEST_SKIP() << "python3 is not installed";
    Form1 = std::make_unique<TForm1>(Form2, PlatformBundle{nullptr, &Sound, nullptr, &Files, &Dialogs, &Clipboard});
    Form1->show();
    ASSERT_TRUE(WaitExposed(Form1.get()));
  }
  TerminalState& St() { return Form1->State(); }
  // Runs the loop until the connect has ended or limitMs passed; the time it took.
  qint64 RunUntilSettled(int limitMs) {
    // Returning does not prove that the connect ended, since the limit ends the loop too; callers
    // check OpeningUnderWay afterwards.
    QElapsedTimer wall;
    wall.start();
    while (OpeningUnderWay(St()) && wall.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return wall.elapsed();
  }
  void PressEsc() {
    // sendEvent delivers both events before it returns, so a caller can check the effect of the
    // key without running the loop.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    QApplication::sendEvent(Form1.get(), &press);
    QApplication::sendEvent(Form1.get(), &release);
  }
};

// Mode is handed to the server script and also labels the table row and the recorded property.
// FirstLine must begin the message, while Step may stand anywhere in it.
struct HostileCase {
  const char* Mode;
  const char* FirstLine;
  const char* Step;  // a part of the line that names what failed
};

TEST_F(NetConnect, HostileServersNeverHoldTheLoopAndEachConnectEndsInTimeSayingWhy) {
  const HostileCase cases[] = {
      {"endless_sb", "Serial I/O error: SetCommState failed\r", "without answering the line settings"},
      {"endless_nop", "Serial I/O error: SetCommState failed\r", "without answering the line settings"},
      {"trickle_nop", "Serial I/O error: SetCommState failed\r",
       "did not agree to the COM-PORT-OPTION (RFC 2217) within 5 s"},
      {"random", "Serial I/O error: SetCommState failed\r", "the server"},
      {"silence", "Serial I/O error: SetCommState failed\r",
       "did not agree to the COM-PORT-OPTION (RFC 2217) within 5 s"},
      {"stop_reading", "Serial I/O error: SetCommState failed\r", "did not answer the line settings within 5 s"},
  };
  std::string table = "\nmode           longest loop gap   connect ended after\n";
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.Mode);
    HostileServer server(c.Mode);
    ASSERT_NE(server.Port, 0) << "python3 did not start the server";
    // One window and one set of dialogs serve all the cases, so old messages must go before the
    // count of exactly one is checked.
    Dialogs.Messages.clear();
    LoopGap gap;
    Form1->ConnectPortSpec(server.Name() + ":9600", AfterFailedConnect::Stop);
    // A connect that has already ended inside the call need not show the note; one still under way
    // must.
    EXPECT_TRUE(Win().NoteShown(Note::Connecting) || !OpeningUnderWay(St()));
    const qint64 took = RunUntilSettled(15000);
    EXPECT_FALSE(OpeningUnderWay(St()));
    EXPECT_FALSE(St().Online);
    // 5 s for the connection, 5 s for the negotiation and 1 s of slack make 11 s. A connect that
    // hangs returns from RunUntilSettled only after 15 s and so fails here.
    EXPECT_LT(took, 5000 + 5000 + 1000) << "past the bound of the connect and the negotiation";
    EXPECT_LT(gap.Longest, 250) << "the event loop stood still";
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(Dialogs.Messages[0].rfind(c.FirstLine, 0), 0u) << Dialogs.Messages[0];
    EXPECT_NE(Dialogs.Messages[0].find(c.Step), std::string::npos) << Dialogs.Messages[0];
    EXPECT_TRUE(Win().NoteHidden(Note::Connecting));
    char row[128];
    std::snprintf(row, sizeof row, "%-14s %6lld ms          %6lld ms\n", c.Mode, static_cast<long long>(gap.Longest),
                  static_cast<long long>(took));
    table += row;
    RecordProperty(std::string(c.Mode) + "_longest_loop_gap_ms", static_cast<int>(gap.Longest));
  }
  {
    // Here the connection itself goes unanswered, so the expected failure is the CreateFile step
    // with 110, ETIMEDOUT on Linux, and not SetCommState.
    FullBacklog target;
    ASSERT_NE(target.Port, 0);
    Dialogs.Messages.clear();
    LoopGap gap;
    Form1->ConnectPortSpec("rfc2217://127.0.0.1:" + std::to_string(target.Port) + ":9600", AfterFailedConnect::Stop);
    const qint64 took = RunUntilSettled(15000);
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_EQ(Dialogs.Messages[0].rfind("Serial I/O error: CreateFile failed\r(110)", 0), 0u) << Dialogs.Messages[0];
    EXPECT_NE(Dialogs.Messages[0].find("gave no answer to the connection within 5 s"), std::string::npos);
    EXPECT_LT(gap.Longest, 250);
    char row[128];
    std::snprintf(row, sizeof row, "%-14s %6lld ms          %6lld ms\n", "no_accept",
                  static_cast<long long>(gap.Longest), static_cast<long long>(took));
    table += row;
  }
  std::fputs(table.c_str(), stdout);
}

TEST_F(NetConnect, EscDisconnectAndClosingEndAConnectAtOnce) {
  // This server is for the signal part at the end; each way in the loop starts its own.
  HostileServer server("silence");
  ASSERT_NE(server.Port, 0);
  const std::string portSpec = server.Name() + ":9600";
  struct Way {
    const char* Name;
    std::function<void()> End;
  };
  const Way ways[] = {
      {"Esc", [this] { PressEsc(); }},
      {"DISCONNECT",
       [this] {
         Win().OpenPanel();
         EXPECT_EQ(Win().EntryCaption(Entry::Connect), "DISCONNECT") << "the button ends a connect under way";
         Win().ClickEntry(Entry::Connect);
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.Name);
    HostileServer fresh("silence");
    // With Prompt, a cancel wrongly handled as a failure would show up in Dialogs.Prompts, which
    // is checked below.
    Form1->ConnectPortSpec(fresh.Name() + ":9600", AfterFailedConnect::Prompt);
    RunEvents(300);
    ASSERT_TRUE(OpeningUnderWay(St()));
    EXPECT_TRUE(Win().NoteShown(Note::Connecting));
    QElapsedTimer wall;
    wall.start();
    way.End();
    EXPECT_FALSE(OpeningUnderWay(St()));
    EXPECT_LT(wall.elapsed(), 100);
    EXPECT_EQ(St().PortHandle, InvalidPortHandle);
    // Gives a late message or prompt time to appear before the checks that there is none.
    RunEvents(100);
    EXPECT_TRUE(Dialogs.Messages.empty()) << "a cancel is no failure";
    EXPECT_TRUE(Dialogs.Prompts.empty()) << "nor does the prompt come back";
    EXPECT_TRUE(Win().NoteHidden(Note::Connecting));
    EXPECT_EQ(Win().EntryCaption(Entry::Connect), "CONNECT");
  }
  // An ending signal closes the window through the loop, and the close ends the connect.
  InstallShutdownSignals();
  // Must be in place before the raise, because the default action of SIGTERM would end the test
  // process.
  ShutdownSignals endingSignals(*Form1);
  Form1->ConnectPortSpec(portSpec, AfterFailedConnect::Prompt);
  RunEvents(300);
  ASSERT_TRUE(OpeningUnderWay(St()));
  QElapsedTimer wall;
  wall.start();
  ::raise(SIGTERM);
  // The signal only takes effect through the loop, so events must run here; the loop stops as soon
  // as the connect has ended.
  for (int i = 0; i < 100 && OpeningUnderWay(St()); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_FALSE(OpeningUnderWay(St()));
  // The bound lies well below the 5 s after which a silent server's connect fails by itself, so a
  // mere timeout cannot pass as a close.
  EXPECT_LT(wall.elapsed(), 1000) << "the 200 ms pause of the close, and no connect wait";
}

}  // namespace
}  // namespace quorvel::test
