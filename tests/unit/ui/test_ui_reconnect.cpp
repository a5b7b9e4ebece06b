// SPDX-License-Identifier: MIT
// Reconnecting in the window, on the scripted port and a scripted device watch: what the user
// sees while a port that went away is awaited, and when it is opened again.
#include <QLabel>
#include <cerrno>
#include <map>

#include "platform/device_watch.h"
#include "support/ui_fixture.h"
#include "support/watched_descriptor.h"
#include "transfer/upload.h"
#include "ui/reconnect.h"

namespace quorvel::test {
namespace {

// Devices by stable name; a name mapped to "" is not there.
class FakeWatch final : public DeviceWatch {
 public:
  std::map<std::string, std::string> Devices;
  // Keeps the name of each Watch call in order and is not cleared by Stop, so a test can still see
  // what was watched after the wait is over.
  std::vector<std::string> Watched;
  // Counts just the stops that ended a running watch; a Stop with nothing watched leaves it alone.
  int Stops = 0;
  // Looks the map up backwards, from device to name. A path that no entry holds comes back
  // unchanged as its own name.
  std::string StableName(const std::string& path) override {
    for (const auto& [name, device] : Devices)
      if (device == path) return name;
    return path;
  }
  bool Watch(const std::string& name) override {
    Watched.push_back(name);
    watching_ = true;
    return true;
  }
  void Stop() override {
    if (watching_) ++Stops;
    watching_ = false;
  }
  // The value -1 stands for no watch running, which the tests read to see that the watch was given
  // up.
  int Descriptor() const override { return watching_ ? quiet_.Fd() : -1; }
  void Drain() override {}
  // Gives an empty string both for an unknown name and for one mapped to "", so either way the
  // device counts as missing.
  std::string Resolve(const std::string& name) const override {
    const auto it = Devices.find(name);
    return it == Devices.end() ? std::string() : it->second;
  }

 private:
  // Drain does nothing with it: the tests report a change by calling DeviceChanged themselves.
  WatchedDescriptor quiet_;
  bool watching_ = false;
};

const std::string ById = "/dev/serial/by-id/usb-Board_1234-if00";

class Reconnect : public UiTest {
 protected:
  // A member of the derived fixture is destroyed before the members of UiTest, so without the
  // reset in TearDown the window would outlive the watch it points to.
  FakeWatch Watch;
  void SetUp() override {
    Form1 = std::make_unique<TForm1>(
        Form2, PlatformBundle{&Clock, &Sound, &Serial, &Files, &Dialogs, &Clipboard, nullptr, &Watch});
    Form1->show();
    ASSERT_TRUE(WaitExposed(Form1.get()));
    Watch.Devices[ById] = "/dev/ttyUSB0";
    // What the real ports call a vanished device and a reset connection.
    Serial.GoneCodes = {EIO, ECONNRESET};
  }
  // The window goes before the watch it was given.
  void TearDown() override { Form1.reset(); }
  void Switch(bool on) {
    UserSettings s;
    s.Reconnect = on;
    Form1->UseSettings(s, nullptr, s);
  }
  // The answer must be queued before the click, because the click itself runs the prompt that
  // takes it.
  void Connect(const std::string& text) {
    Dialogs.Answers.push_back(text);
    Win().ClickEntry(Entry::Connect);
    ASSERT_TRUE(St().Online);
  }
  // The board goes: the next read fails with the code a vanished device gives.
  void Unplug(uint32_t code = EIO) {
    // The failure lasts for one pump tick only, so reads work again once the port is reopened. The
    // status tick then brings the note up to date.
    Serial.Fail["ReadFile"] = true;
    Serial.ErrorCode = code;
    Win().Tick(Timer::Pump);
    Serial.Fail["ReadFile"] = false;
    Win().Tick(Timer::Status);
  }
  // Counts failed tries as well as successful ones, so an unchanged number means that no open was
  // even attempted.
  int Opens() const { return Serial.Count("CreateFile"); }
};

TEST_F(Reconnect, SwitchedOffTheWrittenSystemsMessageAppears) {
  Switch(false);
  Connect("ttyUSB0:9600");
  Unplug();
  EXPECT_EQ(Dialogs.Messages, std::vector<std::string>{"Serial I/O error: ReadFile failed\r(5)  Input/output error"});
  EXPECT_FALSE(Form1->AwaitingPort());
  EXPECT_TRUE(Win().NoteHidden(Note::PortLost));
}

TEST_F(Reconnect, TheSameDeviceIsAwaitedByItsStableNameAndOpenedWithTheSameText) {
  Switch(true);
  Connect("ttyUSB0:9600,e,7,1");
  const std::string settings = Serial.LastBuildText;
  // The name has to be missing before the loss; with the device still listed, the first try could
  // open it straight away.
  Watch.Devices[ById] = "";
  Unplug();
  EXPECT_TRUE(Dialogs.Messages.empty());
  ASSERT_TRUE(Form1->AwaitingPort());
  EXPECT_EQ(Watch.Watched, std::vector<std::string>{ById});
  EXPECT_FALSE(Win().NoteHidden(Note::PortLost));
  EXPECT_EQ(Win().NoteText(Note::PortLost), "port gone; waiting for usb-Board_1234-if00");
  Win().OpenPanel();
  EXPECT_EQ(Win().EntryText(Entry::Connect), "DISCONNECT");
  Form1->ClosePanel();

  // Something else changes in /dev: nothing is opened while the board's name is missing.
  const int before = Opens();
  Form1->Reconnect().DeviceChanged();
  Form1->Reconnect().TryIfDue();
  EXPECT_EQ(Opens(), before);

  // Back as another node: found by its name.
  Watch.Devices[ById] = "/dev/ttyUSB1";
  Form1->Reconnect().DeviceChanged();
  ASSERT_TRUE(St().Online);
  // A successful open makes five more port calls after CreateFile, so CreateFile is the sixth from
  // the end. The path is the new node, although the user typed ttyUSB0.
  EXPECT_EQ(Serial.Calls[Serial.Calls.size() - 6], "CreateFile:/dev/ttyUSB1");
  EXPECT_EQ(Serial.LastBuildText, settings);
  EXPECT_FALSE(Form1->AwaitingPort());
  Win().Tick(Timer::Status);
  EXPECT_TRUE(Win().NoteHidden(Note::PortLost));
  EXPECT_TRUE(Dialogs.Messages.empty());
  EXPECT_GE(Watch.Stops, 1);

  // And goes on: its first bytes are shown.
  Serial.Incoming = {"hello", ""};
  Win().Tick(Timer::Pump);
  EXPECT_EQ(Row(1).substr(0, 5), "hello");
}

TEST_F(Reconnect, ADeviceThatIsBackButDoesNotOpenYetIsTriedAgainOnTime) {
  Switch(true);
  Connect("ttyUSB0:115200");
  Unplug();
  Serial.Fail["CreateFile"] = true;  // udev has not given it its group yet
  Form1->Reconnect().DeviceChanged();
  // Taken after DeviceChanged, so a try made by that call is already in the count and only a
  // further one would change it.
  const int tries = Opens();
  Form1->Reconnect().TryIfDue();
  EXPECT_EQ(Opens(), tries) << "not before its time";
  Clock.Now += 250;
  Serial.Fail["CreateFile"] = false;
  Form1->Reconnect().TryIfDue();
  EXPECT_TRUE(St().Online);
  EXPECT_TRUE(Dialogs.Messages.empty()) << "the failed try showed nothing";
}

TEST_F(Reconnect, AnUploadThatWasRunningIsCancelledAndTheStatusSaysSo) {
  Switch(true);
  Connect("ttyUSB0:9600");
  Clipboard.Content = "10 PRINT 1\r20 GOTO 10\r";
  Win().ClickEntry(Entry::Paste);
  ASSERT_NE(St().UploadPos, 0);
  Unplug();
  EXPECT_EQ(St().UploadPos, 0);
  // The tip carries the whole text, while the label below may have its device name shortened.
  EXPECT_EQ(Win().NoteTip(Note::PortLost), "port gone, upload cancelled; waiting for usb-Board_1234-if00");
  EXPECT_TRUE(QString::fromStdString(Win().NoteText(Note::PortLost))
                  .startsWith("port gone, upload cancelled; waiting for usb-"))
      << "a name too long for the line is shortened in its middle, the words before it stay";
}

TEST_F(Reconnect, DisconnectWhileWaitingStopsAtOnce) {
  Switch(true);
  Connect("ttyUSB0:9600");
  Unplug();
  ASSERT_TRUE(Form1->AwaitingPort());
  // The same entry reads DISCONNECT during the wait, so this click ends the wait and needs no
  // queued answer.
  Win().ClickEntry(Entry::Connect);
  EXPECT_FALSE(Form1->AwaitingPort());
  EXPECT_EQ(Win().EntryText(Entry::Connect), "CONNECT");
  EXPECT_TRUE(Dialogs.Messages.empty());
  EXPECT_EQ(Watch.Descriptor(), -1) << "the watch is given up";
  const int before = Opens();
  Form1->Reconnect().DeviceChanged();
  EXPECT_EQ(Opens(), before);
  EXPECT_FALSE(St().Online);
}

TEST_F(Reconnect, AFailureThatIsNoLossKeepsItsMessage) {
  Switch(true);
  Connect("ttyUSB0:9600");
  // ETIMEDOUT is not among the GoneCodes set in SetUp, so it is reported like an ordinary read
  // error.
  Unplug(ETIMEDOUT);
  EXPECT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_FALSE(Form1->AwaitingPort());
}

TEST_F(Reconnect, ANetworkPortIsTriedAgainWithAGrowingDelay) {
  Switch(true);
  Connect("tcp://127.0.0.1:4000:9600");
  Unplug(ECONNRESET);
  ASSERT_TRUE(Form1->AwaitingPort());
  EXPECT_TRUE(Watch.Watched.empty()) << "no device to watch";
  Serial.Fail["CreateFile"] = true;
  std::vector<uint32_t> triedAt;
  const uint32_t lost = Clock.Now;
  for (int ms = 0; ms <= 8000; ms += 50) {
    const int before = Opens();
    Form1->Reconnect().TryIfDue();
    if (Opens() > before) triedAt.push_back(Clock.Now - lost);
    Clock.Now += 50;
  }
  // The gap doubles after each failed try: 500, then 1000 more gives 1500, 2000 more gives 3500,
  // and 4000 more gives 7500.
  EXPECT_EQ(triedAt, (std::vector<uint32_t>{500, 1500, 3500, 7500}));
  Serial.Fail["CreateFile"] = false;
  // The loop left the clock 8050 ms after the loss, so this makes 16050, past 15500, where another
  // doubled gap of 8000 would end.
  Clock.Now += 8000;
  Form1->Reconnect().TryIfDue();
  EXPECT_TRUE(St().Online);
  EXPECT_EQ(Serial.Calls[Serial.Calls.size() - 6], "CreateFile:tcp://127.0.0.1:4000");
  EXPECT_TRUE(Dialogs.Messages.empty());
}

TEST_F(Reconnect, ClosingTheWindowStopsTheWait) {
  Switch(true);
  Connect("ttyUSB0:9600");
  Unplug();
  ASSERT_TRUE(Form1->AwaitingPort());
  Form1->close();
  EXPECT_FALSE(Form1->AwaitingPort());
  EXPECT_EQ(Watch.Descriptor(), -1);
}

TEST_F(Reconnect, SwitchingItOffWhileWaitingStopsTheWait) {
  Switch(true);
  Connect("ttyUSB0:9600");
  Unplug();
  Form1->ChangeSettings([](UserSettings& s) { s.Reconnect = false; });
  EXPECT_FALSE(Form1->AwaitingPort());
}

TEST_F(Reconnect, ADeviceThatFailsAgainAtOnceIsReopenedLessAndLessOften) {
  Switch(true);
  Connect("ttyUSB0:9600");
  std::vector<uint32_t> waits;
  for (int i = 0; i < 5; ++i) {
    Unplug();
    const uint32_t lost = Clock.Now;
    Form1->Reconnect().TryIfDue();
    // The limit of 10 seconds ends the loop if the port never reopens, and the assertion after it
    // then fails instead of the test hanging.
    while (!St().Online && Clock.Now - lost < 10000) {
      Clock.Now += 10;
      Form1->Reconnect().TryIfDue();
    }
    ASSERT_TRUE(St().Online);
    waits.push_back(Clock.Now - lost);
  }
  // The device stays listed, so the first reopening is immediate. Each later loss follows a
  // reopening with no time passed on the clock, and the wait goes from 250 up to 2000 by doubling.
  EXPECT_EQ(waits, (std::vector<uint32_t>{0, 250, 500, 1000, 2000}));
}

TEST_F(Reconnect, TheNoteIsAStatusLabelARightPressOnItOpensNoPanel) {
  Switch(true);
  Connect("ttyUSB0:9600");
  Unplug();
  ASSERT_FALSE(Win().NoteHidden(Note::PortLost));
  Click(Win().NotePlace(Note::PortLost).topLeft() + QPoint(20, 4), Qt::RightButton);
  EXPECT_FALSE(Form1->PanelOpen());
  MoveTo(Win().NotePlace(Note::PortLost).topLeft() + QPoint(20, 4));
  // The note keeps the right press, yet pointer moves over it still reach the window, in the
  // window's own coordinates.
  EXPECT_EQ(St().MouseX, Win().NotePlace(Note::PortLost).x() + 20);
}

TEST_F(Reconnect, TheLogGoesOnAcrossTheGap) {
  Switch(true);
  Connect("ttyUSB0:9600");
  St().LogFile = Files.Create("board.log");
  St().Logging = true;
  Serial.Incoming = {"before\r\n", ""};
  Win().Tick(Timer::Pump);
  Unplug();
  EXPECT_TRUE(St().Logging);
  Win().Tick(Timer::Status);
  EXPECT_TRUE(QString::fromStdString(Win().NoteText(Note::PortLost)).endsWith("; logging"))
      << "the logging field is folded into the note";
  // The device never left the map, so this call can reopen it at once.
  Form1->Reconnect().DeviceChanged();
  ASSERT_TRUE(St().Online);
  Serial.Incoming = {"after\r\n", ""};
  Win().Tick(Timer::Pump);
  St().LogFile->Close();
  // The file is created once, so finding both pieces in it shows that the loss neither closed nor
  // replaced the log.
  EXPECT_EQ(Files.Disk["board.log"], "before\r\nafter\r\n");
}

// A connect that goes on after the try returns (a network port's, step by step): the wait holds
// until the window says how it ended, and no second try starts meanwhile.
TEST(Reconnector, ATryUnderWayIsAwaitedToItsEnd) {
  TerminalState st;
  FakeClock clock;
  st.SysClock = &clock;
  FakeWatch watch;
  int tries = 0;
  ReopenResult answer = ReopenResult::UnderWay;
  Reconnector::Hooks hooks;
  // The hook captures by reference, so tries counts every call. The answer stays UnderWay
  // throughout, and only ReopenFinished settles a try.
  hooks.Open = [&](const std::string&, const std::string&) {
    ++tries;
    return answer;
  };
  Reconnector r(st, watch, hooks);
  r.SetEnabled(true);
  r.Connected("tcp://127.0.0.1:4000:9600");
  ASSERT_TRUE(r.PortLost(ECONNRESET));
  clock.Now += 500;
  r.TryIfDue();
  EXPECT_EQ(tries, 1);
  // Far longer than the next delay, so only the unfinished try can be holding back a second one.
  clock.Now += 20000;
  r.TryIfDue();
  EXPECT_EQ(tries, 1) << "one try at a time";
  r.ReopenFinished(false);
  r.TryIfDue();
  EXPECT_EQ(tries, 1) << "a failure waits its turn";
  // The delay of 1000 runs from the reported failure, not from the start of the try; counted from
  // the start, it would have been over long before.
  clock.Now += 1000;
  r.TryIfDue();
  EXPECT_EQ(tries, 2);
  r.ReopenFinished(true);
  EXPECT_FALSE(r.Waiting());
}

}  // namespace
}  // namespace quorvel::test
