// SPDX-License-Identifier: MIT
// The real window on network ports: an upload to a slow reader behind ser2net arrives whole with
// no key pressed, and the board's first bytes show at once whichever way the user connected.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "support/no_display.h"
#include "support/ser2net_peer.h"
#include "support/ui_fixture.h"
#include "support/upload_reference.h"
#include "ui/command_line_connect.h"

namespace quorvel::test {
namespace {

// The window on the real clock and the real serial router; only the dialogs, files and clipboard
// are doubles.
class NetPaths : public ::testing::Test {
 public:
  FakeTextFileFactory Files;
  FakeDialogs Dialogs;
  FakeClipboard Clipboard;
  FakeSound Sound;
  TForm2 Form2;
  std::unique_ptr<TForm1> Form1;
  WindowDriver Win() const { return WindowDriver(*Form1); }

  void SetUp() override {
    Form1 = std::make_unique<TForm1>(Form2, PlatformBundle{nullptr, &Sound, nullptr, &Files, &Dialogs, &Clipboard});
    Form1->show();
    ASSERT_TRUE(WaitExposed(Form1.get()));
  }
  TerminalState& St() { return Form1->State(); }
};

// The device reads slowly and never echoes: the port's own queue may still hold the end of the
// upload when the upload has handed over its last line, and the pump must not rest until it has
// gone.
void UploadToASlowReader(NetPaths& t, size_t size, size_t lineLength) {
  Ser2netPeer peer;
  ASSERT_TRUE(peer.Ready()) << peer.Log();
  TerminalState& st = t.Form1->State();
  t.Form1->ConnectPortSpec(peer.Rfc2217Name() + ":115200", AfterFailedConnect::Stop);
  ASSERT_TRUE(QTest::qWaitFor([&] { return st.Online; }, 10000)) << t.Dialogs.Messages.size();
  std::string text;
  for (int i = 0; text.size() < size; ++i)
    text += "10 REM line " + std::to_string(i) + std::string(lineLength, '#') + "\r";
  const std::string expected = reference::Normalise(text);
  std::mutex lock;
  std::string atDevice;
  std::atomic<bool> reading{true};
  std::atomic<bool> uploaded{false};
  // Nothing until the upload has handed over its last byte and a pump that rests would have
  // rested; then about 40 KB/s.
  std::thread device([&] {
    while (reading && !uploaded) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    char buf[4096];
    while (reading) {
      pollfd p{peer.Master(), POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
        const ssize_t n = ::read(peer.Master(), buf, sizeof buf);
        if (n > 0) {
          std::lock_guard<std::mutex> hold(lock);
          atDevice.append(buf, static_cast<size_t>(n));
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  t.Clipboard.Content = text;
  t.Win().ClickEntry(Entry::Paste);
  ASSERT_NE(st.UploadPos, 0);
  bool heldAtEnd = false;
  QElapsedTimer wall;
  wall.start();
  size_t got = 0;
  while (got < expected.size() && wall.elapsed() < 90000) {
    const bool uploading = st.UploadPos != 0;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (uploading && st.UploadPos == 0) {
      heldAtEnd = st.Serial->HoldsBytes(st.PortHandle);
      uploaded = true;
    }
    std::lock_guard<std::mutex> hold(lock);
    got = atDevice.size();
  }
  reading = false;
  device.join();
  EXPECT_EQ(st.UploadPos, 0);
  ASSERT_EQ(atDevice.size(), expected.size()) << "the end of the upload stayed unsent";
  EXPECT_TRUE(atDevice == expected) << "the upload was changed on the way";
  ::testing::Test::RecordProperty("port_held_bytes_when_the_upload_ended", heldAtEnd ? 1 : 0);
  ::testing::Test::RecordProperty("upload_ms", static_cast<int>(wall.elapsed()));
}

TEST_F(NetPaths, AnUploadToASlowReaderBehindSer2netArrivesWholeWithNoKeyPressed) {
  if (!Ser2netPeer::Available()) GTEST_SKIP() << "ser2net is not installed";
  UploadToASlowReader(*this, 307200, 990);
}

// The server says hello at once and answers the settings only 1.5 s later: the hello is held in
// the port, which no descriptor announces; it shows as the port goes online, by the panel's
// CONNECT and by the connect the command line makes alike.
TEST_F(NetPaths, ABoardsFirstBytesShowAtOnceWhicheverWayTheUserConnected) {
  if (QStandardPaths::findExecutable("python3").isEmpty()) GTEST_SKIP() << "python3 is not installed";
  struct Way {
    const char* Name;
    bool Panel;
  };
  for (const Way way : {Way{"command line", false}, Way{"panel", true}}) {
    SCOPED_TRACE(way.Name);
    QProcess server;
    server.start("python3", {QUORVEL_SOURCE_DIR "/tests/support/hostile_server.py", "slow_hello", "20"});
    ASSERT_TRUE(server.waitForStarted(5000) && server.waitForReadyRead(5000));
    const std::string portSpec = "rfc2217://127.0.0.1:" + server.readLine().trimmed().toStdString() + ":9600";
    if (way.Panel) {
      Dialogs.Answers.push_back(portSpec);
      Win().OpenPanel();
      Win().ClickEntry(Entry::Connect);
    } else {
      Form1->ConnectPortSpec(portSpec);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return St().Online; }, 10000)) << "never online";
    QElapsedTimer sinceOnline;
    sinceOnline.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return St().Screen.RowText(1).rfind("hello", 0) == 0; }, 3000))
        << "the first bytes waited for later ones";
    EXPECT_LT(sinceOnline.elapsed(), 500);
    RecordProperty(std::string(way.Panel ? "panel" : "command_line") + "_banner_ms_after_online",
                   static_cast<int>(sinceOnline.elapsed()));
    Win().ClickEntry(Entry::Connect);
    ASSERT_FALSE(St().Online);
    Form1->Relayout();  // a blank screen for the next way
    server.kill();
    server.waitForFinished(5000);
  }
}

// The command line's connect tells its failure on the stream too when the failure comes later,
// from a network port's negotiation; afterwards the window has its own dialogs back.
TEST_F(NetPaths, ALaterFailureOfTheCommandLinesNetworkPortIsToldOnTheStream) {
  if (QStandardPaths::findExecutable("python3").isEmpty()) GTEST_SKIP() << "python3 is not installed";
  QProcess server;
  server.start("python3", {QUORVEL_SOURCE_DIR "/tests/support/hostile_server.py", "refuse_later", "20", "0.3"});
  ASSERT_TRUE(server.waitForStarted(5000) && server.waitForReadyRead(5000));
  const std::string portSpec = "rfc2217://127.0.0.1:" + server.readLine().trimmed().toStdString() + ":9600";
  Dialogs.Answers = {std::nullopt};
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  ConnectFromCommandLine(*Form1, portSpec, err);
  EXPECT_TRUE(OpeningUnderWay(St()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !OpeningUnderWay(St()) && St().SysDialogs == &Dialogs; }, 10000));
  std::rewind(err);
  std::string told;
  for (int c; (c = std::fgetc(err)) != EOF;) told += static_cast<char>(c);
  std::fclose(err);
  EXPECT_EQ(told,
            "quorvel: Serial I/O error: SetCommState failed\nquorvel: (95)  Operation not supported\nquorvel: the "
            "server refused the COM-PORT-OPTION (RFC 2217); tcp:// carries the bytes without it\n");
  EXPECT_EQ(Dialogs.QueryTexts, std::vector<std::string>{portSpec}) << "then the prompt, in the window";
  server.kill();
  server.waitForFinished(5000);
}

// The program itself, given the port on its command line: the board's ENQ, sent before the slow
// answers, is answered with ACK as the port goes online.
TEST(NetCommandLine, TheProgramAnswersTheFirstBytesAsItGoesOnline) {
  if (QStandardPaths::findExecutable("python3").isEmpty()) GTEST_SKIP() << "python3 is not installed";
  QProcess server;
  server.start("python3", {QUORVEL_SOURCE_DIR "/tests/support/hostile_server.py", "slow_enq", "20"});
  ASSERT_TRUE(server.waitForStarted(5000) && server.waitForReadyRead(5000));
  const QString portSpec = "rfc2217://127.0.0.1:" + server.readLine().trimmed() + ":9600";
  QProcess program;
  program.setProcessEnvironment(WithoutDisplay("offscreen"));
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(QUORVEL_BINARY_DIR "/quorvel", {"-platform", "offscreen", portSpec});
  ASSERT_TRUE(program.waitForStarted(10000));
  QString line;
  QElapsedTimer wall;
  wall.start();
  while (!line.startsWith("ack ") && wall.elapsed() < 15000) {
    if (!server.canReadLine()) server.waitForReadyRead(100);
    if (server.canReadLine()) line = QString::fromLatin1(server.readLine()).trimmed();
  }
  program.kill();
  program.waitForFinished(5000);
  server.kill();
  server.waitForFinished(5000);
  ASSERT_TRUE(line.startsWith("ack ")) << "no ACK: " << program.readAll().toStdString();
  const int ms = line.mid(4).toInt();
  EXPECT_LT(ms, 1000) << "the ENQ waited for later bytes";
  RecordProperty("command_line_ack_ms_after_answers", ms);
}

}  // namespace
}  // namespace quorvel::test
