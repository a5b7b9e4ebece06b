// SPDX-License-Identifier: MIT
// What the edges of the line add to the port's plain path: the mode text after a connect text's
// colon, new-line mode on received bytes, and the hand-over of a port lost in use.
#include <gtest/gtest.h>

#include <cerrno>

#include "io/serial/mode_text.h"
#include "platform/port_loss.h"
#include "serial/line_edge.h"
#include "serial/port_spec.h"
#include "serial/receive_pump.h"
#include "serial/reconnect_policy.h"
#include "serial/serial_port.h"
#include "support/fakes.h"

namespace quorvel {
namespace {

// Most tests hand literal text, bytes and times straight to the code under test. The two that need
// a port build a fresh TestTerminal for each pass, answer the connect prompt with ttyS0:9600 and
// then script the fake serial port. Mode text runs through LineSettingsText and then
// ParseModeText, so a short form is judged by the settings it ends in. ReconnectPolicy is told the
// time by its caller, so its tests need no clock.
TEST(LineSettingsText, ASpeedAloneGivesTheWrittenSystemsText) {
  for (const char* speed : {"9600", "115200", "fast", "9600:1", ""})
    EXPECT_EQ(LineSettingsText(speed), "baud=" + std::string(speed) + " parity=n data=8 stop=1") << speed;
}

// Stop is in tenths of a bit, so 1, 1.5 and 2 stop bits are 10, 15 and 20.
struct ModeCase {
  const char* Speed;
  uint32_t Baud;
  char Parity;
  uint8_t Data, Stop;
  bool Xon, Cts, Dtr, Rts;
};

TEST(LineSettingsText, TheModeCommandsFormsReachTheLineSettingsAndWhatWasTypedWins) {
  // What is left out keeps n, 8 and 1, even between commas: "9600,,7" changes only the data bits.
  // A fifth field of x turns on Xon and one of p turns on Cts.
  const ModeCase cases[] = {
      {"9600,e,7,1", 9600, 'e', 7, 10, false, false, true, true},
      {"19200,o,8,2", 19200, 'o', 8, 20, false, false, true, true},
      {"300,m,5,1.5", 300, 'm', 5, 15, false, false, true, true},
      {"9600,E", 9600, 'e', 8, 10, false, false, true, true},
      {"9600,,7", 9600, 'n', 7, 10, false, false, true, true},
      {"9600,n,8,1,x", 9600, 'n', 8, 10, true, false, true, true},
      {"9600,n,8,1,p", 9600, 'n', 8, 10, false, true, true, true},
      {"115200 dtr=off rts=off", 115200, 'n', 8, 10, false, false, false, false},
      {"115200 parity=e data=7", 115200, 'e', 7, 10, false, false, true, true},
      {"baud=115200 parity=n data=8 stop=1 dtr=off rts=off xon=on octs=on", 115200, 'n', 8, 10, true, true, false,
       false},
      {"baud=57600 stop=2", 57600, 'n', 8, 20, false, false, true, true},
      {"9600,e,7,1 dtr=off", 9600, 'e', 7, 10, false, false, false, true},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.Speed);
    LineSettings s;
    // No row expects 1200, so a parse that leaves the speed untouched fails.
    s.BaudRate = 1200;
    ASSERT_TRUE(ParseModeText(LineSettingsText(c.Speed), s)) << LineSettingsText(c.Speed);
    EXPECT_EQ(s.BaudRate, c.Baud);
    EXPECT_EQ(s.Parity, c.Parity);
    EXPECT_EQ(s.DataBits, c.Data);
    EXPECT_EQ(s.StopBits, c.Stop);
    EXPECT_EQ(s.XonXoff, c.Xon);
    EXPECT_EQ(s.OutxCtsFlow, c.Cts);
    EXPECT_EQ(s.Dtr, c.Dtr);
    EXPECT_EQ(s.Rts, c.Rts);
  }
}

TEST(LineSettingsText, ShortFormsThatMakeNoSenseAreRefusedByThePort) {
  // LineSettingsText reports no error itself; the refusal shows only when ParseModeText gets its
  // result. ",e,7,1" lacks a speed, "9600,e,9" asks for nine data bits and "9600,n,8,1,x,1" has a
  // field too many.
  for (const char* speed :
       {"9600,q", "9600,e,9", "9600,e,7,3", "9600,n,8,1,z", "9600,n,8,1,x,1", ",e,7,1", "9600,e x"}) {
    LineSettings s;
    EXPECT_FALSE(ParseModeText(LineSettingsText(speed), s)) << speed << " -> " << LineSettingsText(speed);
  }
}

struct NewlineCase {
  std::vector<std::string> Reads;
  std::string Fed;
};

TEST(NewlineMode, ALineFeedAloneGetsACarriageReturnBeforeIt) {
  // A return that ends one read still counts for a line feed that starts the next, so "a\r" and
  // "\nb" gain nothing. With "x" read in between, the line feed stands alone and gets its return.
  const NewlineCase cases[] = {
      {{"a\nb\n"}, "a\r\nb\r\n"},         {{"a\r\nb"}, "a\r\nb"},
      {{"a\r", "\nb"}, "a\r\nb"},         {{"\n\n"}, "\r\n\r\n"},
      {{"\r", "x", "\n"}, "\rx\r\n"},     {{"\x10LINE 0 0 9 9\r\n"}, "\x10LINE 0 0 9 9\r\n"},
      {{"no line feed"}, "no line feed"},
  };
  for (const NewlineCase& c : cases) {
    TerminalState st;
    std::string fed;
    // Taken by value, because ApplyNewlineMode edits the text in place.
    for (std::string read : c.Reads) {
      ApplyNewlineMode(st, read);
      fed += read;
    }
    EXPECT_EQ(fed, c.Fed);
  }
}

TEST(NewlineMode, OnlyWhenOnTheStaircaseStraightens) {
  for (const bool on : {false, true}) {
    test::TestTerminal t;
    t.Dialogs.Answers = {"ttyS0:9600"};
    ConnectOrDisconnect(t.St);
    ASSERT_TRUE(t.St.Online);
    t.St.NewlineMode = on;
    t.Serial.Incoming = {"ab\ncd\n", ""};
    PumpTick(t.St);
    // Columns count from 1. After "ab" the cursor is in column 3, and a bare line feed keeps it
    // there, so "cd" fills columns 3 and 4 and the cursor ends in 5. With the mode on, each line
    // feed also returns it to column 1.
    EXPECT_EQ(t.RowTrimmed(2), on ? "cd" : "  cd");
    EXPECT_EQ(t.St.CurCol, on ? 1 : 5);
  }
}

TEST(ReconnectPolicy, NetworkTriesGrowFromHalfASecondToTen) {
  ReconnectPolicy p;
  // 256 ms before the wrap, so the first wait of 500 ms ends at tick 244.
  uint32_t now = 0xFFFFFF00u;  // across the tick counter's wrap
  p.Start(true, now);
  std::vector<int64_t> waits{*p.NextTryIn(now)};
  for (int i = 0; i < 8; ++i) {
    now += static_cast<uint32_t>(waits.back());
    p.Failed(now, false);
    waits.push_back(*p.NextTryIn(now));
  }
  // The wait doubles up to 8000, then stops at 10000 instead of going on to 16000.
  EXPECT_EQ(waits, (std::vector<int64_t>{500, 1000, 2000, 4000, 8000, 10000, 10000, 10000, 10000}));
  EXPECT_EQ(p.NextTryIn(now + 20000), 0) << "a try overdue is due now";
}

TEST(ReconnectPolicy, ALocalDeviceWaitsForItsWatchAndRetriesOnlyWhileItIsThere) {
  ReconnectPolicy p;
  p.Start(false, 0);
  EXPECT_FALSE(p.NextTryIn(0)) << "nothing timed: the watch starts the first try";
  std::vector<int64_t> waits;
  // The time stays 0 throughout: each wait runs from the time given to Failed, and the failures
  // alone make it grow.
  for (int i = 0; i < 5; ++i) {
    p.Failed(0, true);
    waits.push_back(*p.NextTryIn(0));
  }
  EXPECT_EQ(waits, (std::vector<int64_t>{250, 500, 1000, 2000, 2000})) << "never faster than 4 Hz";
  // Absent drops the timed try that the last failure left behind.
  p.Absent();
  EXPECT_FALSE(p.NextTryIn(0));
}

// Records each code it is given; Take decides whether it claims the loss.
struct TakesEverything final : PortLossHandler {
  bool Take = true;
  std::vector<uint32_t> Codes;
  bool PortLost(uint32_t code) override {
    Codes.push_back(code);
    return Take;
  }
};

TEST(PortLoss, AHandlerThatTakesTheLossSilencesTheMessageAndTheWrittenSystemsOtherwise) {
  for (const bool take : {false, true}) {
    test::TestTerminal t;
    TakesEverything handler;
    handler.Take = take;
    t.St.PortLoss = &handler;
    t.Serial.GoneCodes = {EIO};
    t.Dialogs.Answers = {"ttyS0:9600"};
    ConnectOrDisconnect(t.St);
    ASSERT_TRUE(t.St.Online);
    t.Serial.Fail["ReadFile"] = true;
    t.Serial.ErrorCode = EIO;
    std::string text;
    EXPECT_FALSE(ReadPort(t.St, text));
    EXPECT_FALSE(t.St.Online) << "closed first, either way";
    EXPECT_EQ(handler.Codes, std::vector<uint32_t>{EIO});
    if (take) EXPECT_TRUE(t.Dialogs.Messages.empty());
    else
      EXPECT_EQ(t.Dialogs.Messages,
                std::vector<std::string>{"Serial I/O error: ReadFile failed\r(5)  Input/output error"});
    EXPECT_FALSE(t.St.ReadBusy);
  }
}

// Whether a code means the port is gone is the port's to say: one it calls a fault of a working
// line never reaches the handler.
TEST(PortLoss, AFailureThePortDoesNotCallALossKeepsItsMessage) {
  test::TestTerminal t;
  TakesEverything handler;
  t.St.PortLoss = &handler;
  t.Serial.GoneCodes = {EIO};
  t.Dialogs.Answers = {"ttyS0:9600"};
  ConnectOrDisconnect(t.St);
  ASSERT_TRUE(t.St.Online);
  t.Serial.Fail["ReadFile"] = true;
  t.Serial.ErrorCode = ETIMEDOUT;
  std::string text;
  EXPECT_FALSE(ReadPort(t.St, text));
  EXPECT_TRUE(handler.Codes.empty());
  EXPECT_EQ(t.Dialogs.Messages.size(), 1u);
}

}  // namespace
}  // namespace quorvel
