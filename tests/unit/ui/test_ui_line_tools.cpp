// SPDX-License-Identifier: MIT
// The line's tools as the user meets them: DTR and RTS from the keys, the marks of the input
// lines, a file sent as it is, and the speed changed while online.
#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include <QComboBox>
#include <QRadioButton>
#include "support/temp_dir.h"
#include "support/ui_fixture.h"
#include "transfer/protocol_watch.h"
#include "ui/settings_window.h"
#include "ui/transfer_window.h"

namespace quorvel::test {
namespace {

using namespace std::string_literals;

// Tests here run no real timers to pass the time: they move the clock and call the ticks
// themselves. The serial double reads the same clock, so the ticks it records can be compared
// directly with Clock.Now.
class LineTools : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Serial.TimeSource = &Clock;
  }
  SettingsWindow& OpenSettings() {
    Type(Qt::Key_S, Qt::AltModifier);
    SettingsWindow* w = Win().SettingsWindowShown();
    // ASSERT returns from the function without a value, so it can't be used in one that returns a
    // reference.
    EXPECT_NE(w, nullptr);
    return *w;
  }
  // Each round moves the clock by 5 ms, the pump timer's own interval, before it ticks. Pump(25)
  // thus stands for 125 ms.
  void Pump(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      Clock.Now += 5;
      Win().Tick(Timer::Pump);
    }
  }
  // The raw send's steps until it ends, the clock moving as the timer would have waited.
  int RunRawSend(int limit = 100000) {
    int steps = 0;
    while (Win().RawSendRuns() && steps < limit) {
      // The interval is read anew at every step, since the send may wait longer after a line than
      // after a byte. The limit keeps a send that never ends from hanging the test, and a limit of
      // 1 makes a single step.
      Clock.Now += static_cast<uint32_t>(Form1->Lines().RawTimer->interval());
      Win().TickRawSend();
      ++steps;
    }
    return steps;
  }
  TempDir Dir;
};

TEST_F(LineTools, AltDAndAltYRaiseAndLowerDtrAndRtsWhileOnline) {
  Type(Qt::Key_D, Qt::AltModifier);
  EXPECT_EQ(Serial.Count("EscapeCommFunction"), 0) << "offline the keys do nothing";
  GoOnline();
  ASSERT_TRUE(Serial.Dtr);
  ASSERT_TRUE(Serial.Rts);
  // Each row expects the state of both lines after its key, so a key that also moved the other
  // line would fail. The states build on each other, and the last row has both raised again.
  const struct {
    Qt::Key Key;
    bool Dtr, Rts;
  } steps[] = {{Qt::Key_D, false, true}, {Qt::Key_Y, false, false}, {Qt::Key_D, true, false}, {Qt::Key_Y, true, true}};
  for (const auto& step : steps) {
    Type(step.Key, Qt::AltModifier);
    EXPECT_EQ(Serial.Dtr, step.Dtr);
    EXPECT_EQ(Serial.Rts, step.Rts);
  }
  EXPECT_EQ(Serial.Written, "") << "no byte goes with a line's change";
}

TEST_F(LineTools, AltPPulsesDtrLowForAHundredMillisecondsOnThePumpsClock) {
  GoOnline();
  // Taken before the key press, so that the pulse is measured from the moment the line falls.
  const uint32_t pressed = Clock.Now;
  Type(Qt::Key_P, Qt::AltModifier);
  EXPECT_FALSE(Serial.Dtr);
  EXPECT_TRUE(Win().Runs(Timer::Pump)) << "the pump times the pulse";
  int ticks = 0;
  // The cap of 100 ticks, or 500 ms, ends the loop if the line never rises; the assertion after it
  // then reports the failure.
  while (!Serial.Dtr && ticks < 100) {
    Pump(1);
    ++ticks;
  }
  ASSERT_TRUE(Serial.Dtr);
  ASSERT_EQ(Serial.LineEvents.size(), 2u);
  EXPECT_EQ(Serial.LineEvents[0].Function, CommClearDtr);
  EXPECT_EQ(Serial.LineEvents[0].Tick, pressed);
  EXPECT_EQ(Serial.LineEvents[1].Function, CommSetDtr);
  EXPECT_GE(Serial.LineEvents[1].Tick - pressed, PulseMs);
  EXPECT_LT(Serial.LineEvents[1].Tick - pressed, PulseMs + 5) << "raised on the first tick past the time";
  EXPECT_TRUE(Clock.Slept.empty()) << "nothing sleeps";
  // Alt+W pulses RTS the same way, and leaves DTR alone.
  Type(Qt::Key_W, Qt::AltModifier);
  EXPECT_FALSE(Serial.Rts);
  // 125 ms, enough to outlast a pulse of a hundred.
  Pump(25);
  EXPECT_TRUE(Serial.Rts);
  EXPECT_TRUE(Serial.Dtr);
}

TEST_F(LineTools, TheMarksAreOffByDefaultAndNothingIsAsked) {
  GoOnline();
  Pump(50);
  // Both the pump and the blink can look at the input lines, so both are run before the count of
  // looks is checked.
  Win().Tick(Timer::Blink);
  EXPECT_FALSE(Win().LineMarksShown());
  EXPECT_EQ(Serial.ModemLooks, 0);
  EXPECT_EQ(Serial.Count("EscapeCommFunction"), 0);
}

TEST_F(LineTools, TheMarksShowTheInputLinesAsTheyChange) {
  SettingsWindow& w = OpenSettings();
  w.ModemLines->click();
  EXPECT_TRUE(Form1->Settings().ShowModemLines);
  EXPECT_FALSE(Win().LineMarksShown()) << "offline there are no lines to show";
  // Set before the port opens, so the first text shown already has to reflect the real lines.
  Serial.ModemStatus = ModemCtsOn | ModemRlsdOn;
  GoOnline();
  EXPECT_TRUE(Win().LineMarksShown());
  EXPECT_EQ(Win().LineMarksText(), "CTS on, DSR off, DCD on, RI off");
  // In the room the line's layout leaves before the online indicator, clear of it. A fixed font
  // wider than the layout's (Windows') leaves no room there: the time's tail is then covered.
  EXPECT_LT(Win().LineMarksPlace().right(), Win().StatusPlace(Field::Online).x());
  // The full name is needed because LineTools alone means the test fixture here, not the class
  // that holds MarksLeft.
  if (Win().StatusArea(Field::SinceKey).right() < ::quorvel::LineTools::MarksLeft) {
    EXPECT_GT(Win().LineMarksPlace().left(), Win().StatusArea(Field::SinceKey).right());
  }
  // The first change flips all four lines at once, the second clears them and the third raises
  // them all, so a mark that sticks at on or off is caught.
  const struct {
    uint32_t Status;
    const char* Text;
  } changes[] = {{ModemDsrOn | ModemRingOn, "CTS off, DSR on, DCD off, RI on"},
                 {0, "CTS off, DSR off, DCD off, RI off"},
                 {ModemCtsOn | ModemDsrOn | ModemRlsdOn | ModemRingOn, "CTS on, DSR on, DCD on, RI on"}};
  for (const auto& change : changes) {
    Serial.ModemStatus = change.Status;
    Pump(5);
    EXPECT_EQ(Win().LineMarksText(), change.Text);
  }
  // With the pump resting, the blink still looks.
  Serial.ModemStatus = ModemCtsOn;
  // No pump tick runs here, so the new text can come only from the blink.
  Clock.Now += 500;
  Win().Tick(Timer::Blink);
  EXPECT_EQ(Win().LineMarksText(), "CTS on, DSR off, DCD off, RI off");
  Win().ClickEntry(Entry::Connect);  // DISCONNECT
  EXPECT_FALSE(Win().LineMarksShown());
}

TEST_F(LineTools, APortWithoutModemLinesSaysSoInsteadOfShowingThemOff) {
  Form1->ChangeSettings([](UserSettings& s) { s.ShowModemLines = true; });
  // An unreported line differs from one that is off, so the text must not claim "off" for lines
  // the port can't read.
  Serial.HasModemLines = false;
  GoOnline();
  Pump(5);
  EXPECT_TRUE(Win().LineMarksShown());
  EXPECT_EQ(Win().LineMarksText(), "this port does not report its modem lines");
}

TEST_F(LineTools, AltUSendsTheFilesBytesAsTheyAreWithProgress) {
  GoOnline();
  std::string bytes;
  // 37 is odd, so any 256 bytes in a row hold every byte value once, control characters included.
  for (int i = 0; i < 3 * 4096 + 77; ++i) bytes.push_back(static_cast<char>((i * 37) & 0xFF));
  // The s suffix keeps the zero byte. As a plain C string the text would end there and " end"
  // would be lost.
  bytes += "\r\n\n\r\x1b\x10\x00 end"s;
  Dialogs.Files.push_back(Dir.Write("firmware.bin", bytes));
  // The file has 12376 bytes, so at 1000 a write it needs at least 13 writes, and the unsent rest
  // must be kept in order between them.
  Serial.Accept = [](uint32_t length) { return std::min<uint32_t>(length, 1000); };
  Type(Qt::Key_U, Qt::AltModifier);
  ASSERT_EQ(Dialogs.FileKinds.size(), 1u);
  EXPECT_TRUE(Win().RawSendRuns());
  Win().Tick(Timer::Status);
  EXPECT_TRUE(Win().StatusShown(Field::ToGo));
  // The label has the form "[00000]". substr(1) drops the opening bracket and stoi stops at the
  // closing one.
  const int toGo = std::stoi(Win().Status(Field::ToGo).substr(1));
  EXPECT_GT(toGo, 0);
  EXPECT_LT(toGo, static_cast<int>(bytes.size()));
  // The device takes 1000 bytes a write: the rest follows as the pump sends it.
  for (int i = 0; i < 200 && Win().RawSendRuns(); ++i) {
    // The two take turns: the pump passes on what the device refused before, then the raw send may
    // take its next step.
    Pump(1);
    RunRawSend(1);
  }
  EXPECT_FALSE(Win().RawSendRuns());
  EXPECT_EQ(Serial.Written, bytes) << "every byte, none changed";
  Win().Tick(Timer::Status);
  EXPECT_FALSE(Win().StatusShown(Field::ToGo));
}

TEST_F(LineTools, TheDelaysFromAltSPaceEachByteAndLineAndAltZCancels) {
  SettingsWindow& w = OpenSettings();
  w.RawCharDelay->setValue(10);
  w.RawLineDelay->setValue(50);
  w.close();
  GoOnline();
  std::vector<uint32_t> writeTicks;
  Serial.OnWrite = [&] { writeTicks.push_back(Clock.Now); };
  Dialogs.Files.push_back(Dir.Write("lines.txt", "ab\ncd\n"));
  Type(Qt::Key_U, Qt::AltModifier);
  RunRawSend();
  EXPECT_EQ(Serial.Written, "ab\ncd\n");
  // The size is asserted first because the loop below indexes six entries.
  ASSERT_EQ(Serial.Writes.size(), 6u) << "a byte a write";
  ASSERT_EQ(writeTicks.size(), 6u);
  // The gaps in "ab\ncd\n". Most are the byte delay of 10 ms, but between the first line end and
  // "c" both delays add up to 60. The last line end has no byte after it, so six writes give five
  // gaps. They are lower bounds, as a tick may come late.
  const uint32_t expected[] = {10, 10, 60, 10, 10};
  for (size_t i = 0; i < 5; ++i) EXPECT_GE(writeTicks[i + 1] - writeTicks[i], expected[i]) << i;
  EXPECT_TRUE(Clock.Slept.empty());

  Serial.Written.clear();
  Dialogs.Files.push_back(Dir.Write("long.txt", std::string(500, 'x')));
  Type(Qt::Key_U, Qt::AltModifier);
  // Five steps send only a small part of the 500 bytes, so the cancel meets a send that is still
  // under way.
  for (int i = 0; i < 5; ++i) {
    Clock.Now += 10;
    Win().TickRawSend();
  }
  Type(Qt::Key_Z, Qt::AltModifier);
  EXPECT_FALSE(Win().RawSendRuns());
  const std::string sent = Serial.Written;
  // A full second passes and both ticks are called directly, so a byte still waiting in either
  // path would show up.
  Clock.Now += 1000;
  Win().TickRawSend();
  Pump(10);
  EXPECT_EQ(Serial.Written, sent) << "nothing follows the cancel";
  EXPECT_GT(sent.size(), 0u);
  EXPECT_LT(sent.size(), 500u);
}

// The port fails under a raw send: its message box is open while the user presses Alt+Z.
TEST_F(LineTools, AnAltZInsideTheFailedWritesMessageEndsTheSendSafely) {
  GoOnline();
  Dialogs.Files.push_back(Dir.Write("data.bin", std::string(100, 'x')));
  // Set after the port is open, so the failure falls on the send.
  Serial.Fail["WriteFile"] = true;
  // The key press arrives while the failed write's message is still open, so the cancel runs
  // inside the send's own call. The send must cope with being ended before that call returns.
  Dialogs.DuringModal = [this] { Type(Qt::Key_Z, Qt::AltModifier); };
  Type(Qt::Key_U, Qt::AltModifier);
  // Cleared so that no later dialog presses the key again.
  Dialogs.DuringModal = nullptr;
  EXPECT_FALSE(Win().RawSendRuns());
  EXPECT_FALSE(St().Online);
  // rfind with position 0 looks only at the start of the text, so this checks a prefix and leaves
  // the rest of the message free.
  EXPECT_EQ(Dialogs.LastMessage().rfind("Serial I/O error: WriteFile failed", 0), 0u) << Dialogs.LastMessage();
  Win().Tick(Timer::Status);
  EXPECT_FALSE(Win().StatusShown(Field::ToGo));
}

TEST_F(LineTools, ARawSendNeedsAPortAndAFileThatCanBeRead) {
  // No file is queued for this press: the missing connection is what must stop it.
  Type(Qt::Key_U, Qt::AltModifier);
  EXPECT_EQ(Dialogs.LastMessage(), "Raw send: connect first.");
  GoOnline();
  Dialogs.Files.push_back(Dir.Path() + "/missing.bin");
  Type(Qt::Key_U, Qt::AltModifier);
  EXPECT_FALSE(Win().RawSendRuns());
  EXPECT_NE(Dialogs.LastMessage().find("missing.bin cannot be read"), std::string::npos) << Dialogs.LastMessage();
  EXPECT_EQ(Serial.Written, "");
}

TEST_F(LineTools, TheSpeedAndFramingChangeFromAltSWithoutClosingThePort) {
  Serial.ParseModeTexts = true;
  GoOnline();
  ASSERT_EQ(Serial.Applied.BaudRate, 9600u);
  // A mode set anew could raise DTR again; the check after the loop shows that it does not.
  Type(Qt::Key_D, Qt::AltModifier);  // DTR lowered by hand stays lowered
  SettingsWindow& w = OpenSettings();
  // The rows build on each other. A speed without framing goes back to no parity and 8 bits, as
  // the second row shows after "e,7,1". A refused row expects the values of the row before it,
  // since nothing may change.
  const struct {
    const char* Typed;
    uint32_t Baud;
    char Parity;
    int Data;
    bool Taken;
  } cases[] = {
      {"115200,e,7,1", 115200, 'e', 7, true},
      {"ttyS0:19200", 19200, 'n', 8, true},
      {"/dev/ttyS0:57600", 57600, 'n', 8, true},
      {"ttyS1:38400", 57600, 'n', 8, false},  // another port
      {"fast", 57600, 'n', 8, false},
  };
  for (const auto& c : cases) {
    w.LineChange->setText(QString::fromLatin1(c.Typed));
    QTest::keyClick(w.LineChange, Qt::Key_Return);
    EXPECT_EQ(Serial.Applied.BaudRate, c.Baud) << c.Typed;
    EXPECT_EQ(Serial.Applied.Parity, c.Parity) << c.Typed;
    EXPECT_EQ(Serial.Applied.DataBits, c.Data) << c.Typed;
    EXPECT_EQ(w.LineChangeNote->text().startsWith(QStringLiteral("The port was set")), c.Taken)
        << c.Typed << ": " << w.LineChangeNote->text().toStdString();
  }
  EXPECT_TRUE(St().Online);
  EXPECT_EQ(Serial.Count("CloseHandle"), 0) << "the port stayed open";
  EXPECT_EQ(Serial.Count("CreateFile"), 1);
  EXPECT_FALSE(Serial.Dtr);
  // The stored form drops the "/dev/" that was typed.
  EXPECT_EQ(St().PortSpec, "ttyS0:57600") << "a reconnect opens it as it is set now";
}

// Bytes typed before the change leave at the old speed: the change waits for the driver to send
// them, on the pump's ticks.
TEST_F(LineTools, TheChangeWaitsForTheBytesWrittenBeforeIt) {
  Serial.ParseModeTexts = true;
  GoOnline();
  Serial.DriverQueued = 40;
  SettingsWindow& w = OpenSettings();
  w.LineChange->setText(QStringLiteral("115200"));
  QTest::keyClick(w.LineChange, Qt::Key_Return);
  EXPECT_EQ(Serial.Applied.BaudRate, 9600u) << "not before the driver has sent what it holds";
  EXPECT_TRUE(Win().Runs(Timer::Pump));
  // Time alone must not release the change while the driver still holds bytes.
  Pump(10);
  EXPECT_EQ(Serial.Applied.BaudRate, 9600u);
  Serial.DriverQueued = 0;
  Pump(1);
  EXPECT_EQ(Serial.Applied.BaudRate, 115200u);
  // A driver that never empties holds the change for ChangePatienceMs at most.
  Serial.DriverQueued = 1;
  w.LineChange->setText(QStringLiteral("57600"));
  QTest::keyClick(w.LineChange, Qt::Key_Return);
  // Stops two ticks short of the limit, where the old speed must still hold. The three ticks after
  // it pass the limit by one.
  Pump(static_cast<int>(ChangePatienceMs / 5) - 2);
  EXPECT_EQ(Serial.Applied.BaudRate, 115200u);
  Pump(3);
  EXPECT_EQ(Serial.Applied.BaudRate, 57600u);
}

TEST_F(LineTools, AFailedChangeSaysWhyAndTheLineStaysOpen) {
  GoOnline();
  // Set once online, so that only the speed change meets the failure and not the opening of the
  // port.
  Serial.Fail["SetCommState"] = true;
  SettingsWindow& w = OpenSettings();
  w.LineChange->setText(QStringLiteral("115200"));
  QTest::keyClick(w.LineChange, Qt::Key_Return);
  EXPECT_EQ(Dialogs.LastMessage().rfind("Serial I/O error: SetCommState failed", 0), 0u) << Dialogs.LastMessage();
  EXPECT_TRUE(St().Online);
  // The old spec stays, so a reconnect does not try the speed that was refused.
  EXPECT_EQ(St().PortSpec, "ttyS0:9600");
}

// What sz on the board sends first: "rz", then a ZRQINIT with its CRC.
std::string ZmodemOffer() {
  // The frame type and its four data bytes, all zero. The checksum covers these five raw bytes,
  // not the hex digits that stand for them in the text.
  const uint8_t bytes[5] = {0, 0, 0, 0, 0};
  char text[32];
  // The literal is split after \x18 because a hex escape takes in every hex digit that follows,
  // and "B00" would be read as part of it. The text takes 21 characters and its end mark, which
  // fits the 32.
  std::snprintf(text, sizeof text,
                "**\x18"
                "B00%08x%04x\r\x8a\x11",
                0u, Crc16(bytes, 5));
  return std::string("rz\r") + text;
}

TEST_F(LineTools, AZmodemOfferStartsNothingByDefault) {
  GoOnline();
  Serial.Incoming = {ZmodemOffer(), ""};
  Pump(2);
  // Run after the pump, so that a window opened only once the event is over would be seen too.
  Win().AfterEvent();
  EXPECT_EQ(Form1->Transfer(), nullptr) << "no window opened";
  EXPECT_EQ(St().RxDivert, nullptr);
  EXPECT_EQ(Serial.Written, "");
}

TEST_F(LineTools, WithTheSettingAZmodemOfferOpensTheTransferWindowReceivingIntoTheFolder) {
  SettingsWindow& w = OpenSettings();
  w.ZmodemAutostart->click();
  w.ZmodemFolder->setText(QString::fromStdString(Dir.Path()));
  // setText() does not emit editingFinished, which Qt sends on Return or loss of focus, so the
  // test emits it to have the folder stored.
  emit w.ZmodemFolder->editingFinished();
  w.close();
  ASSERT_TRUE(Form1->Settings().ZmodemAutostart);
  ASSERT_EQ(Form1->Settings().ZmodemFolder, Dir.Path());
  GoOnline();
  // Ordinary text comes first, to show that the offer opens the window and not just any received
  // data.
  Serial.Incoming = {"plain text\r\n", ""};
  Pump(2);
  Win().AfterEvent();
  EXPECT_EQ(Form1->Transfer(), nullptr) << "text is no offer";
  Serial.Incoming = {ZmodemOffer(), ""};
  Pump(2);
  Win().AfterEvent();
  ASSERT_NE(Form1->Transfer(), nullptr);
  TransferWindow& t = *Form1->Transfer();
  EXPECT_TRUE(t.isVisible());
  EXPECT_TRUE(t.ReceiveChoice->isChecked());
  // The list's order must match the enum's values, since the index is compared with the cast
  // value.
  EXPECT_EQ(t.ProtocolChoice->currentIndex(), static_cast<int>(TransferProtocol::Zmodem));
  EXPECT_EQ(t.PathEdit->text().toStdString(), Dir.Path());
  // The window's checks above need no external program; only the running transfer does, so the
  // skip comes here.
  if (!t.LrzszFound()) GTEST_SKIP() << "lrzsz is not installed";
  EXPECT_TRUE(t.Running()) << t.Message->text().toStdString();
  EXPECT_NE(St().RxDivert, nullptr) << "the transfer holds the line";
  // The cancel key goes last, while the transfer still holds the line.
  Type(Qt::Key_Z, Qt::AltModifier);
}

}  // namespace
}  // namespace quorvel::test
