// SPDX-License-Identifier: MIT
// The serial port against the scripted fake: opening steps, reads, writes, busy flags, connect loop.
#include <gtest/gtest.h>

#include "serial/receive_pump.h"
#include "serial/serial_port.h"
#include "support/fakes.h"

namespace quorvel {
namespace {

// Runs the port functions and the connect commands on a TestTerminal, which joins the terminal
// state St to a fake port, Serial, and fake dialogs, Dialogs. Tests script the fakes first, with
// Fail, Throw, Incoming or Answers, then make the call, then compare the recorded calls and
// messages with what is left in St. The DuringModal, OnRead and OnWrite hooks run in the middle of
// a call, so they catch states that are gone when it returns. The connect commands share one table
// of cases, run once as typed answers and once as text given beforehand.
const std::string Settings96 = "baud=9600 parity=n data=8 stop=1";
// The reason line of the fake's failures: its code and text.
const std::string FakeReason = "\r(5)  Input/output error";

struct SerialPortTest : ::testing::Test {
  test::TestTerminal t;
  // The ASSERT here leaves only Open() when it fails, and the body of the calling test still goes
  // on.
  void Open() {
    OpenPort(t.St, "ttyS0", Settings96);
    ASSERT_TRUE(t.St.Online);
    // The opening steps are dropped from the record, so a test's later counts cover only its own
    // calls.
    t.Serial.Calls.clear();
  }
};

TEST_F(SerialPortTest, OpenRunsEveryStepInOrderAndGoesOnlineLast) {
  OpenPort(t.St, "ttyUSB0", Settings96);
  // Only the CreateFile entry carries an argument, and it is the full path: the bare name has
  // gained its /dev/ prefix by then.
  EXPECT_EQ(t.Serial.Calls, (std::vector<std::string>{"CreateFile:/dev/ttyUSB0", "SetupComm", "GetCommState",
                                                      "BuildCommDCB", "SetCommState", "SetCommTimeouts"}));
  EXPECT_TRUE(t.St.Online);
  EXPECT_EQ(t.St.PortHandle, t.Serial.NextHandle);
  EXPECT_EQ(t.Serial.InQueue, 1024u);
  EXPECT_EQ(t.Serial.OutQueue, 1024u);
  EXPECT_EQ(t.Serial.LastBuildText, Settings96);
  const CommTimeouts& to = t.Serial.Timeouts;
  // The five fields are compared as one list in the order written here: the read interval and the
  // read constant are 1, both multipliers and the write constant 0.
  EXPECT_EQ((std::vector<uint32_t>{to.ReadIntervalTimeout, to.ReadTotalTimeoutMultiplier, to.ReadTotalTimeoutConstant,
                                   to.WriteTotalTimeoutMultiplier, to.WriteTotalTimeoutConstant}),
            (std::vector<uint32_t>{1, 0, 1, 0, 0}));
  EXPECT_TRUE(t.Dialogs.Messages.empty());
}

// Every step, made to fail and made to throw: its message, a close only if the device was
// opened, no later step, offline throughout the message, and TxQueue emptied regardless.
TEST(SerialPortOpen, EveryStepFailingOrThrowing) {
  const std::vector<std::string> steps = {"CreateFile",   "SetupComm",    "GetCommState",
                                          "BuildCommDCB", "SetCommState", "SetCommTimeouts"};
  for (size_t i = 0; i < steps.size(); ++i) {
    for (const bool throws : {false, true}) {
      SCOPED_TRACE(steps[i] + (throws ? " throws" : " fails"));
      test::TestTerminal t;
      // The queue starts with a byte in it, otherwise finding it empty afterwards would prove
      // nothing.
      t.St.TxQueue = "\x06";
      (throws ? t.Serial.Throw : t.Serial.Fail)[steps[i]] = true;
      std::vector<bool> onlineAtMessage;
      // Online is sampled while the message is up, because its value after OpenPort returns cannot
      // show whether the port went offline before or after the dialog.
      t.Dialogs.DuringModal = [&] { onlineAtMessage.push_back(t.St.Online); };
      OpenPort(t.St, "ttyS1", Settings96);
      EXPECT_FALSE(t.St.Online);
      EXPECT_TRUE(t.St.TxQueue.empty());
      // Only a failure has a reason line. For SetupComm the two texts are "SetupComm failed\r(5)
      // Input/output error" and "SetupComm exception".
      EXPECT_EQ(t.Dialogs.Messages, std::vector<std::string>{"Serial I/O error: " + steps[i] +
                                                             (throws ? " exception" : " failed" + FakeReason)});
      // One element also means one dialog: a second message would add a second entry.
      EXPECT_EQ(onlineAtMessage, std::vector<bool>{false});
      // Step 0 is CreateFile itself, so when it fails there is no handle to close. From step 1 on
      // there is one.
      const bool opened = i > 0;
      EXPECT_EQ(t.Serial.Count("CloseHandle"), opened ? 1 : 0);
      EXPECT_EQ(t.St.PortHandle, InvalidPortHandle);
      // The calls made: the steps up to the one that failed, then the close.
      EXPECT_EQ(t.Serial.Calls.size(), i + 1 + (opened ? 1 : 0));
      // This is a prefix test, needed because the CreateFile entry goes on with the path. With
      // BuildCommDCB failing, i is 3: entries 0 to 3 are the steps and entry 4 is the close.
      EXPECT_EQ(t.Serial.Calls[i].rfind(steps[i], 0), 0u);
    }
  }
}

TEST(SerialPortOpen, ACloseThatThrowsAfterAFailedStepIsIgnored) {
  test::TestTerminal t;
  t.Serial.Fail["SetCommState"] = true;
  t.Serial.Throw["CloseHandle"] = true;
  OpenPort(t.St, "ttyS1", Settings96);
  // The message still names SetCommState, the step that failed first. The exception from the close
  // neither replaces it nor adds a second message.
  EXPECT_EQ(t.Dialogs.Messages, std::vector<std::string>{"Serial I/O error: SetCommState failed" + FakeReason});
  EXPECT_FALSE(t.St.Online);
}

// The reason goes below the unchanged first line: the code and the system's text, then the
// port's hint; a platform that gives no code adds nothing.
TEST(SerialPortOpen, AFailedStepSaysWhyBelowItsName) {
  struct Case {
    uint32_t Code;
    const char* Hint;
    const char* Message;
  };
  // In the last row the code is 0, and the hint is dropped along with the code, although one is
  // set.
  const Case cases[] = {
      {13, "", "Serial I/O error: CreateFile failed\r(13)  Input/output error"},
      {2, "ports plugged in now: /dev/ttyUSB0",
       "Serial I/O error: CreateFile failed\r(2)  Input/output error\rports plugged in now: /dev/ttyUSB0"},
      {0, "ignored", "Serial I/O error: CreateFile failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message);
    test::TestTerminal t;
    t.Serial.Fail["CreateFile"] = true;
    t.Serial.ErrorCode = c.Code;
    t.Serial.Hint = c.Hint;
    OpenPort(t.St, "ttyS1", Settings96);
    EXPECT_EQ(t.Dialogs.Messages, std::vector<std::string>{c.Message});
  }
}

// The port's own rule (tests/unit/io/test_posix_port_rules.cpp) sees the name cut to the limit.
TEST(DevicePath, ThePortsRuleGetsTheNameCutToItsLimit) {
  test::FakeSerial port;
  const std::string longName(100, 'x');
  EXPECT_EQ(DevicePath(port, "ttyUSB0"), "/dev/ttyUSB0");
  // The limit of 80 applies to the name as given, before the prefix: 100 characters become 80, and
  // /dev/ comes on top.
  EXPECT_EQ(DevicePath(port, longName), "/dev/" + longName.substr(0, 80));
  // A name that starts with a slash gets no prefix, and its slash counts towards the 80, which
  // leaves room for 79 more characters.
  EXPECT_EQ(DevicePath(port, "/" + longName), "/" + longName.substr(0, 79));
  // An empty result is how a refused name is reported.
  EXPECT_EQ(DevicePath(port, "../etc/passwd"), "");
}

TEST(SerialPortOpen, ARefusedNameFailsAtCreateFileWithoutReachingTheSystem) {
  test::TestTerminal t;
  OpenPort(t.St, "../etc/x", Settings96);
  // The name is turned down before the port is called, yet the user sees the same first line as
  // for a real CreateFile failure.
  EXPECT_EQ(t.Serial.Count("CreateFile"), 0);
  ASSERT_EQ(t.Dialogs.Messages.size(), 1u);
  EXPECT_EQ(t.Dialogs.Messages[0].rfind("Serial I/O error: CreateFile failed\r", 0), 0u) << "the first line as it was";
  EXPECT_NE(t.Dialogs.Messages[0].find("/dev/"), std::string::npos) << "the second line says what a port name is";
  EXPECT_FALSE(t.St.Online);
}

TEST_F(SerialPortTest, OfflineReadAndWriteTouchNothing) {
  // Offline, the caller's string keeps its old content. That differs from an online read that
  // finds no data, which empties it.
  std::string text = "kept";
  EXPECT_FALSE(ReadPort(t.St, text));
  EXPECT_FALSE(WritePort(t.St, "x"));
  EXPECT_EQ(text, "kept");
  EXPECT_TRUE(t.Serial.Calls.empty());
}

TEST_F(SerialPortTest, ReadsDeliverEveryByteUpTo4096AtATime) {
  Open();
  // The length is given because the text holds NUL bytes; without it the string would end after
  // "a".
  const std::string withNuls("a\0b\0\xff", 5);
  // The second chunk is larger than one read: 5000 bytes come out as 4096 and then 904.
  t.Serial.Incoming = {withNuls, std::string(5000, 'z')};
  std::string text = "old";
  EXPECT_TRUE(ReadPort(t.St, text));
  // A read replaces what the string held; "old" is not kept in front of the new bytes.
  EXPECT_EQ(text, withNuls);
  EXPECT_TRUE(ReadPort(t.St, text));
  EXPECT_EQ(text, std::string(4096, 'z'));
  EXPECT_TRUE(ReadPort(t.St, text));
  EXPECT_EQ(text, std::string(904, 'z'));
  // With nothing left to read the result is false and the text empty, but this is no failure: the
  // busy flag is cleared as usual.
  EXPECT_FALSE(ReadPort(t.St, text));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(t.St.ReadBusy);
}

TEST_F(SerialPortTest, WriteSendsTheWholeText) {
  Open();
  // Four bytes are sent, the last one a NUL, so a write that stopped at a terminator would be
  // caught.
  const std::string bytes("\x1b[A\0", 4);
  EXPECT_TRUE(WritePort(t.St, bytes));
  EXPECT_EQ(t.Serial.Writes, std::vector<std::string>{bytes});
  EXPECT_FALSE(t.St.WriteBusy);
}

// The read and write failure rows: code, close, offline, message, and only then the flag cleared.
TEST(SerialPortIo, FailedAndFaultingReadsAndWrites) {
  struct Op {
    std::string Name;
    // A pointer to member lets one test body check ReadBusy for the read row and WriteBusy for the
    // write row.
    bool TerminalState::*Busy;
    std::function<bool(TerminalState&)> Call;
  };
  const Op ops[] = {
      {"ReadFile", &TerminalState::ReadBusy,
       [](TerminalState& st) {
         std::string s;
         return ReadPort(st, s);
       }},
      {"WriteFile", &TerminalState::WriteBusy, [](TerminalState& st) { return WritePort(st, "hello"); }},
  };
  for (const Op& op : ops) {
    for (const bool throws : {false, true}) {
      SCOPED_TRACE(op.Name + (throws ? " throws" : " fails"));
      test::TestTerminal t;
      OpenPort(t.St, "ttyS0", Settings96);
      (throws ? t.Serial.Throw : t.Serial.Fail)[op.Name] = true;
      // A code other than the fake's usual 5 shows that the number in the message is taken from
      // the port.
      t.Serial.ErrorCode = 1167;
      struct Seen {
        bool Online, Busy;
        int Closes;
      };
      std::vector<Seen> seen;
      // The snapshot is taken inside the message: the handle is already closed and Online is
      // false, while the busy flag is still set.
      t.Dialogs.DuringModal = [&] { seen.push_back({t.St.Online, t.St.*op.Busy, t.Serial.Count("CloseHandle")}); };
      EXPECT_FALSE(op.Call(t.St));
      const std::string expected = throws ? "Serial I/O error: " + op.Name + " exception"
                                          : "Serial I/O error: " + op.Name + " failed\r(1167)  Input/output error";
      EXPECT_EQ(t.Dialogs.Messages, std::vector<std::string>{expected});
      // This has to be an ASSERT, since the lines below index seen[0].
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_FALSE(seen[0].Online);
      EXPECT_TRUE(seen[0].Busy);
      EXPECT_EQ(seen[0].Closes, 1);
      EXPECT_FALSE(t.St.*op.Busy);
      EXPECT_FALSE(t.St.Online);
      EXPECT_EQ(t.St.PortHandle, InvalidPortHandle);
    }
  }
}

TEST(SerialPortIo, SystemTextLosesTrailingControlsBlanksAndStops) {
  // Stripping works from the end only, so "v1.2 ok" keeps its inner stop, while " . \r\n" has
  // nothing else in it and becomes empty.
  struct Case {
    std::string raw, shown;
  } cases[] = {
      {"Access is denied. \r\n", "Access is denied"},
      {"Device not ready...\t\x7f", "Device not ready"},
      {"v1.2 ok", "v1.2 ok"},
      {" . \r\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    test::TestTerminal t;
    OpenPort(t.St, "ttyS0", Settings96);
    t.Serial.Fail["ReadFile"] = true;
    t.Serial.ErrorCode = 21;
    t.Serial.ErrorText = c.raw;
    std::string text;
    ReadPort(t.St, text);
    // When the text is stripped to nothing, the code and the two blanks after it still stand at
    // the end of the message.
    EXPECT_EQ(t.Dialogs.Messages, std::vector<std::string>{"Serial I/O error: ReadFile failed\r(21)  " + c.shown});
  }
}

// While a failure message is up, nested ticks and writers find the port closed and touch nothing.
TEST_F(SerialPortTest, NestedCallsDuringAFailureMessageDoNothing) {
  Open();
  t.Serial.Fail["ReadFile"] = true;
  // A queued byte gives PumpTick something it could send, so the absence of a write means
  // something.
  t.St.TxQueue = "k";
  std::vector<bool> nestedResults;
  t.Dialogs.DuringModal = [&] {
    // The count is taken inside the dialog, after the failed read and its close, so only calls
    // made by the nested code could change it.
    const int calls = static_cast<int>(t.Serial.Calls.size());
    PumpTick(t.St);
    std::string s;
    nestedResults.push_back(ReadPort(t.St, s));
    nestedResults.push_back(WritePort(t.St, "x"));
    EXPECT_EQ(static_cast<int>(t.Serial.Calls.size()), calls);
  };
  std::string text;
  EXPECT_FALSE(ReadPort(t.St, text));
  EXPECT_EQ(nestedResults, (std::vector<bool>{false, false}));
  EXPECT_EQ(t.Serial.Count("ReadFile"), 1);
  EXPECT_EQ(t.Serial.Count("WriteFile"), 0);
  // The queue survives the failure and the nested tick; it is an opening attempt that empties it.
  EXPECT_EQ(t.St.TxQueue, "k");
}

// A call that finds its own flag set returns at once, so neither operation is entered twice.
TEST_F(SerialPortTest, BusyFlagsRefuseReentry) {
  Open();
  std::vector<bool> inner;
  // The fake runs this hook from within the outer ReadFile, when ReadBusy is already set. The
  // inner call uses its own string, so it cannot disturb the outer result.
  t.Serial.OnRead = [&] {
    std::string s;
    inner.push_back(ReadPort(t.St, s));
  };
  t.Serial.OnWrite = [&] { inner.push_back(WritePort(t.St, "again")); };
  t.Serial.Incoming = {"a"};
  std::string text;
  EXPECT_TRUE(ReadPort(t.St, text));
  EXPECT_TRUE(WritePort(t.St, "once"));
  EXPECT_EQ(inner, (std::vector<bool>{false, false}));
  EXPECT_EQ(t.Serial.Count("ReadFile"), 1);
  EXPECT_EQ(t.Serial.Writes, std::vector<std::string>{"once"});
}

TEST_F(SerialPortTest, CloseIgnoresFaultsAndClosesOnce) {
  Open();
  t.Serial.Throw["CloseHandle"] = true;
  ClosePort(t.St);
  EXPECT_FALSE(t.St.Online);
  ClosePort(t.St);
  // The call that threw is counted too. The second ClosePort finds the port offline and adds
  // nothing.
  EXPECT_EQ(t.Serial.Count("CloseHandle"), 1);
}

struct ConnectCase {
  std::string Name;
  // std::nullopt stands for a cancelled prompt, which ends the loop.
  std::vector<std::optional<std::string>> Answers;
  std::string FailStep;             // a step made to fail
  std::vector<std::string> Opened;  // CreateFile calls
  std::string BuildText;            // the settings text of the last attempt
  std::vector<std::string> Messages;
  std::vector<std::string> Offered;  // the text each prompt showed
  // This serves as the expected outcome: "DISCONNECT" means the case must end online, "CONNECT"
  // offline.
  std::string Caption;
  // The text left in St.PortSpec at the end. It is the last one entered, even when its attempt
  // failed or was never made.
  std::string PortSpec;
};

std::vector<ConnectCase> ConnectCases() {
  const std::string createFailed = "Serial I/O error: CreateFile failed" + FakeReason;
  const std::string buildFailed = "Serial I/O error: BuildCommDCB failed" + FakeReason;
  // The text is split at the first colon, so "ttyS0:9600:1" opens ttyS0 and puts "9600:1" into the
  // settings. Without a colon no attempt is made and the prompt comes back with the typed text. An
  // empty name still reaches CreateFile, as "/dev/". In the last row "never asked" would show up
  // as a second prompt if the loop went on after success.
  return {
      {"cancel at once", {std::nullopt}, "", {}, "", {}, {"ttyS9:1200"}, "CONNECT", "ttyS9:1200"},
      {"no colon", {"COM3", std::nullopt}, "", {}, "", {}, {"ttyS9:1200", "COM3"}, "CONNECT", "COM3"},
      {"two colons",
       {"ttyS0:9600:1", std::nullopt},
       "",
       {"CreateFile:/dev/ttyS0"},
       "baud=9600:1 parity=n data=8 stop=1",
       {buildFailed},
       {"ttyS9:1200", "ttyS0:9600:1"},
       "CONNECT",
       "ttyS0:9600:1"},
      {"leading colon",
       {":9600", std::nullopt},
       "CreateFile",
       {"CreateFile:/dev/"},
       "",
       {createFailed},
       {"ttyS9:1200", ":9600"},
       "CONNECT",
       ":9600"},
      {"bad speed",
       {"COM3:fast", std::nullopt},
       "",
       {"CreateFile:/dev/COM3"},
       "baud=fast parity=n data=8 stop=1",
       {buildFailed},
       {"ttyS9:1200", "COM3:fast"},
       "CONNECT",
       "COM3:fast"},
      {"opens",
       {"ttyUSB0:115200", "never asked"},
       "",
       {"CreateFile:/dev/ttyUSB0"},
       "baud=115200 parity=n data=8 stop=1",
       {},
       {"ttyS9:1200"},
       "DISCONNECT",
       "ttyUSB0:115200"},
  };
}

void Prepare(test::TestTerminal& t, const ConnectCase& c) {
  // With this on, the fake judges the settings text itself. The "bad speed" and "two colons" rows
  // depend on it, as they name no step to fail.
  t.Serial.ParseModeTexts = true;
  if (!c.FailStep.empty()) t.Serial.Fail[c.FailStep] = true;
  // This is what the first prompt offers, and what remains if that prompt is cancelled.
  t.St.PortSpec = "ttyS9:1200";
}

// The offered texts come as a parameter because the two callers differ in them: text given
// beforehand skips the first prompt.
void ExpectOutcome(test::TestTerminal& t, const ConnectCase& c, const std::vector<std::string>& offered) {
  std::vector<std::string> opened;
  for (const auto& call : t.Serial.Calls)
    if (call.rfind("CreateFile", 0) == 0) opened.push_back(call);
  EXPECT_EQ(opened, c.Opened);
  EXPECT_EQ(t.Serial.LastBuildText, c.BuildText);
  EXPECT_EQ(t.Dialogs.Messages, c.Messages);
  EXPECT_EQ(t.Dialogs.QueryTexts, offered);
  EXPECT_EQ(t.St.PortSpec, c.PortSpec);
  EXPECT_EQ(t.St.Online, c.Caption == "DISCONNECT");
  // A failed attempt that had opened the device closed it again.
  const std::vector<std::string> buildFailed{"Serial I/O error: BuildCommDCB failed" + FakeReason};
  // In this table only a BuildCommDCB failure comes after the device was opened; the CreateFile
  // failure leaves nothing to close.
  EXPECT_EQ(t.Serial.Count("CloseHandle"), c.Messages == buildFailed ? 1 : 0);
  for (const auto& shown : t.Dialogs.Captions) EXPECT_EQ(shown, "CONNECT");
  for (const auto& prompt : t.Dialogs.Prompts) EXPECT_EQ(prompt, "enter <port>:<baud>");
}

TEST(ConnectCommand, PromptLoop) {
  for (const ConnectCase& c : ConnectCases()) {
    SCOPED_TRACE(c.Name);
    test::TestTerminal t;
    Prepare(t, c);
    t.Dialogs.Answers.assign(c.Answers.begin(), c.Answers.end());
    ConnectOrDisconnect(t.St);
    ExpectOutcome(t, c, c.Offered);
  }
}

// Text given beforehand goes exactly as if it had been typed at the first prompt: the same
// attempts, messages and outcome, and the prompts that follow offer it.
TEST(ConnectPortSpec, ActsAsTheTextTypedAtTheFirstPrompt) {
  for (const ConnectCase& c : ConnectCases()) {
    // A row that starts with a cancel has no typed text to pass in.
    if (!c.Answers.front()) continue;
    SCOPED_TRACE(c.Name);
    test::TestTerminal t;
    Prepare(t, c);
    // The first answer goes in as the argument instead, so the dialogs get only the rest. The
    // first offered text is left out below for the same reason.
    t.Dialogs.Answers.assign(c.Answers.begin() + 1, c.Answers.end());
    ConnectPortSpec(t.St, *c.Answers.front(), AfterFailedConnect::Prompt);
    ExpectOutcome(t, c, std::vector<std::string>(c.Offered.begin() + 1, c.Offered.end()));
  }
}

TEST(ConnectPortSpec, RetriesUntilTheCorrectedTextOpens) {
  test::TestTerminal t;
  t.Serial.ParseModeTexts = true;
  t.Dialogs.Answers = {"ttyS0:9600"};
  ConnectPortSpec(t.St, "ttyS0:fast", AfterFailedConnect::Prompt);
  EXPECT_TRUE(t.St.Online);
  EXPECT_EQ(t.Dialogs.Messages, std::vector<std::string>{"Serial I/O error: BuildCommDCB failed" + FakeReason});
  // The one prompt offers the text that failed, ready to be corrected, and not the PortSpec from
  // before the call.
  EXPECT_EQ(t.Dialogs.QueryTexts, std::vector<std::string>{"ttyS0:fast"});
  EXPECT_EQ(t.Serial.LastBuildText, "baud=9600 parity=n data=8 stop=1");
  EXPECT_EQ(t.St.PortSpec, "ttyS0:9600");
}

// The connect text's framing is 8N1 at every speed, 110 bit/s included: 2 stop bits only when
// the text asks for them, as the port's BuildCommDCB gives them at 110 when no count is given.
TEST(ConnectCommand, OneStopBitAtEverySpeedUnlessTheTextAsksForTwo) {
  // Stop is in tenths of a bit: 10 is one stop bit and 20 is two.
  const struct {
    const char* Typed;
    uint32_t Baud;
    uint8_t Stop;
  } cases[] = {{"ttyS0:110", 110, 10},        {"ttyS0:110,n,8", 110, 10},  {"ttyS0:110,n,8,2", 110, 20},
               {"ttyS0:110 stop=2", 110, 20}, {"ttyS0:baud=110", 110, 10}, {"ttyS0:300", 300, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    test::TestTerminal t;
    t.Serial.ParseModeTexts = true;
    t.Dialogs.Answers = {c.Typed};
    ConnectOrDisconnect(t.St);
    ASSERT_TRUE(t.St.Online);
    EXPECT_EQ(t.Serial.Applied.BaudRate, c.Baud);
    EXPECT_EQ(t.Serial.Applied.StopBits, c.Stop);
    EXPECT_EQ(t.Serial.Applied.DataBits, 8);
    EXPECT_EQ(t.Serial.Applied.Parity, 'n');
  }
}

// A NUL byte is no parity letter, in either form of the mode text: the port refuses the text
// rather than setting an unknown parity.
TEST(ConnectPortSpec, ANulParityIsRefusedAtBuildCommDcb) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL inside the string; a plain literal turned into a std::string would
  // be cut there.
  for (const std::string& typed : {"ttyS0:2,\0"s, "ttyS0:9600,\0,8,1"s, "ttyS0:9600 parity=\0"s}) {
    SCOPED_TRACE(testing::PrintToString(typed));
    test::TestTerminal t;
    t.Serial.ParseModeTexts = true;
    // With Stop a failed attempt ends the command after its message, and no answer is scripted for
    // a further prompt.
    ConnectPortSpec(t.St, typed, AfterFailedConnect::Stop);
    EXPECT_FALSE(t.St.Online);
    EXPECT_EQ(t.Dialogs.Messages, std::vector<std::string>{"Serial I/O error: BuildCommDCB failed" + FakeReason});
    // The refusal comes before SetCommState, so no settings from such a text reach the device.
    EXPECT_EQ(t.Serial.Count("SetCommState"), 0);
  }
}

TEST(ConnectPortSpec, LeavesAnOpenPortAlone) {
  test::TestTerminal t;
  t.Dialogs.Answers = {"ttyS0:9600"};
  ConnectOrDisconnect(t.St);
  ASSERT_TRUE(t.St.Online);
  // The first connection's calls are cleared, so an empty record means the second command did not
  // touch the port.
  t.Serial.Calls.clear();
  ConnectPortSpec(t.St, "ttyS1:1200", AfterFailedConnect::Prompt);
  EXPECT_TRUE(t.St.Online);
  EXPECT_TRUE(t.Serial.Calls.empty());
  EXPECT_EQ(t.St.PortSpec, "ttyS0:9600");
  // The single prompt is the one from the first connection.
  EXPECT_EQ(t.Dialogs.QueryTexts.size(), 1u);
}

// Every attempt empties TxQueue first, the failing ones too: whatever a dialog's nested loop
// queued is gone by the time the attempt's message shows.
TEST(ConnectCommand, EveryAttemptEmptiesTheTransmitQueue) {
  test::TestTerminal t;
  t.Serial.Fail["CreateFile"] = true;
  t.St.TxQueue = "\x06";
  t.Dialogs.Answers = {"a:1", "b:2", std::nullopt};
  std::vector<std::string> queueAtDialog;
  // The hook runs at prompts and messages alike. It records the queue first and then adds "k", so
  // each dialog shows what the one before left, unless an attempt in between emptied it.
  t.Dialogs.DuringModal = [&] {
    queueAtDialog.push_back(t.St.TxQueue);
    t.St.TxQueue += "k";
  };
  ConnectOrDisconnect(t.St);
  // prompt, message, prompt, message, prompt
  EXPECT_EQ(queueAtDialog, (std::vector<std::string>{"\x06", "", "k", "", "k"}));
  // Two answers lead to two attempts; the third is a cancel and opens nothing.
  EXPECT_EQ(t.Serial.Count("CreateFile"), 2);
}

TEST(ConnectCommand, DisconnectClosesWithoutAPromptAndLeavesAnUploadPending) {
  test::TestTerminal t;
  t.Dialogs.Answers = {"ttyS0:9600"};
  ConnectOrDisconnect(t.St);
  ASSERT_TRUE(t.St.Online);
  t.St.UploadPos = 3;
  // The same command now closes, because the port is online. The prompt count below stays at the
  // one from connecting.
  ConnectOrDisconnect(t.St);
  EXPECT_FALSE(t.St.Online);
  EXPECT_FALSE(t.St.Online);
  EXPECT_EQ(t.Serial.Count("CloseHandle"), 1);
  EXPECT_EQ(t.Dialogs.QueryTexts.size(), 1u);
  EXPECT_EQ(t.St.UploadPos, 3);
  // And the port can be opened again in the same run.
  t.Dialogs.Answers = {"ttyS0:9600"};
  ConnectOrDisconnect(t.St);
  EXPECT_TRUE(t.St.Online);
  // Disconnecting kept the port text, so the new prompt offers the one used before.
  EXPECT_EQ(t.Dialogs.QueryTexts.back(), "ttyS0:9600");
}

}  // namespace
}  // namespace quorvel
