// SPDX-License-Identifier: MIT
// Reconnecting for real: a board behind a by-id-style link that goes and comes back as another
// pseudo-terminal, a different device at its old name, and ser2net stopped and started again.

#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <filesystem>

#include "io/serial/device_watch.h"
#include "support/ser2net_peer.h"
#include "support/ui_fixture.h"
#include "support/usb_board.h"

namespace quorvel::test {
namespace {

class ReconnectPty : public ::testing::Test {
 protected:
  QTemporaryDir Dir;
  std::string ById, Dev;
  FakeSound Sound;
  FakeTextFileFactory Files;
  FakeDialogs Dialogs;
  FakeClipboard Clipboard;
  TForm2 Form2;
  std::unique_ptr<InotifyDeviceWatch> Watch;
  std::unique_ptr<TForm1> Form1;
  WindowDriver Win() const { return WindowDriver(*Form1); }

  void SetUp() override {
    ById = Dir.filePath("by-id").toStdString();
    Dev = Dir.filePath("dev").toStdString();
    std::filesystem::create_directories(ById);
    std::filesystem::create_directories(Dev);
    Watch = std::make_unique<InotifyDeviceWatch>(ById);
    // The real clock, port and timers; only the dialogs are scripted, so messages are seen.
    Form1 = std::make_unique<TForm1>(
        Form2, PlatformBundle{nullptr, &Sound, nullptr, &Files, &Dialogs, &Clipboard, nullptr, Watch.get()});
    Form1->show();
    ASSERT_TRUE(WaitExposed(Form1.get()));
  }
  void TearDown() override {
    Form1->close();
    Form1.reset();
  }
  void Switch(bool on) {
    UserSettings s;
    s.Reconnect = on;
    Form1->UseSettings(s, nullptr, s);
  }
  void Connect(const std::string& text) {
    Dialogs.Answers.push_back(text);
    Win().ClickEntry(Entry::Connect);
    // A network port's connect goes on in steps after the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form1->State().Online; }, 10000))
        << (Dialogs.Messages.empty() ? "" : Dialogs.Messages[0]);
  }
  bool ScreenHas(const std::string& text) const {
    for (int row = 1; row <= 24; ++row)
      if (Form1->State().Screen.RowText(row).find(text) != std::string::npos) return true;
    return false;
  }
  bool WaitScreen(const std::string& text, int ms = 5000) {
    return QTest::qWaitFor([&] { return ScreenHas(text); }, ms);
  }
};

TEST_F(ReconnectPty, TheBoardIsFoundByItsLinkAndNotByItsOldName) {
  Switch(true);
  const std::string link = ById + "/usb-Quorvel_Board_A1B2-if00";
  const std::string node = Dev + "/ttyUSB0";
  auto first = std::make_unique<Board>();
  ASSERT_FALSE(first->Path.empty());
  LinkIntoPlace(first->Path, node);
  LinkIntoPlace(first->Path, link);
  Connect(node + ":115200");
  first->Send("boot 1\r\n");
  ASSERT_TRUE(WaitScreen("boot 1"));

  // Reset: the board goes, and udev takes its names away.
  first->Unplug();
  std::filesystem::remove(link);
  std::filesystem::remove(node);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form1->AwaitingPort(); }, 5000));
  EXPECT_TRUE(Dialogs.Messages.empty()) << Dialogs.Messages[0];
  EXPECT_FALSE(Win().NoteHidden(Note::PortLost));

  // Another adapter takes the old node: not the board.
  Board other;
  LinkIntoPlace(other.Path, node);
  LinkIntoPlace(other.Path, ById + "/usb-Other_Adapter_99-if00");
  other.Send("not the board\r\n");
  QTest::qWait(1000);
  EXPECT_TRUE(Form1->AwaitingPort());
  EXPECT_FALSE(Form1->State().Online);
  EXPECT_FALSE(ScreenHas("not the board"));

  // The board is back as another node, talking at once.
  Board back;
  back.Send("boot 2\r\n");
  LinkIntoPlace(back.Path, Dev + "/ttyUSB1");
  QElapsedTimer sinceBack;
  sinceBack.start();
  LinkIntoPlace(back.Path, link);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form1->State().Online; }, 5000));
  // How soon is bench/reconnect_bench.cpp's to measure; here only that it happens by itself.
  std::printf("[ measured ] reconnected %lld ms after the link came back\n",
              static_cast<long long>(sinceBack.elapsed()));
  EXPECT_TRUE(WaitScreen("boot 2")) << "the first line the board sent is shown";
  EXPECT_TRUE(Dialogs.Messages.empty());
  EXPECT_TRUE(QTest::qWaitFor([&] { return Win().NoteHidden(Note::PortLost); }, 1000));

  // And it goes on, both ways.
  QTest::keyClick(Form1.get(), Qt::Key_X, Qt::NoModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return back.Received().find('x') != std::string::npos; }, 5000));
}

TEST_F(ReconnectPty, SwitchedOffTheWrittenSystemsMessageAppearsAsBefore) {
  Switch(false);
  Board board;
  const std::string node = Dev + "/ttyACM0";
  LinkIntoPlace(board.Path, node);
  Connect(node + ":9600");
  board.Unplug();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Dialogs.Messages.empty(); }, 5000));
  EXPECT_EQ(Dialogs.Messages[0], "Serial I/O error: ReadFile failed\r(5)  Input/output error");
  EXPECT_FALSE(Form1->AwaitingPort());
  EXPECT_FALSE(Form1->State().Online);
}

TEST_F(ReconnectPty, WithoutALinkThePathItselfIsAwaited) {
  Switch(true);
  const std::string node = Dev + "/ttyS7";
  auto first = std::make_unique<Board>();
  LinkIntoPlace(first->Path, node);
  Connect(node + ":9600");
  first->Unplug();
  std::filesystem::remove(node);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form1->AwaitingPort(); }, 5000));
  Board back;
  back.Send("hello again\r\n");
  LinkIntoPlace(back.Path, node);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form1->State().Online; }, 5000));
  EXPECT_TRUE(WaitScreen("hello again"));
}

TEST_F(ReconnectPty, Ser2netStoppedAndStartedAgainIsBackOnlineByItself) {
  if (!Ser2netPeer::Available()) GTEST_SKIP() << "ser2net is not installed";
  Ser2netPeer peer;
  ASSERT_TRUE(peer.Ready()) << peer.Log();
  Switch(true);
  Connect(peer.Rfc2217Name() + ":9600");
  peer.Send("before\r\n");
  ASSERT_TRUE(WaitScreen("before"));
  peer.Stop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form1->AwaitingPort(); }, 10000));
  EXPECT_TRUE(Dialogs.Messages.empty()) << Dialogs.Messages[0];
  QTest::qWait(700);  // a try or two meet no server
  ASSERT_TRUE(peer.Restart()) << peer.Log();
  QElapsedTimer sinceBack;
  sinceBack.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form1->State().Online; }, 15000));
  std::printf("[ measured ] back online %lld ms after ser2net listened again\n",
              static_cast<long long>(sinceBack.elapsed()));
  QTest::qWait(200);
  peer.Send("after\r\n");
  EXPECT_TRUE(WaitScreen("after"));
  EXPECT_TRUE(Dialogs.Messages.empty());
}

}  // namespace
}  // namespace quorvel::test
