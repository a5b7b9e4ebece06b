// SPDX-License-Identifier: MIT
// An open whose steps wait on the port (a network port's connect and negotiation), moved on by
// AdvanceConnect: the same steps and messages as an open that runs at once, nothing read or
// written before it is online, and its end by a failure, a cancel or a new open.
#include <gtest/gtest.h>

#include "serial/serial_port.h"
#include "support/fakes.h"

namespace quorvel {
namespace {

using Strings = std::vector<std::string>;
const std::string Settings96 = "baud=9600 parity=n data=8 stop=1";

TEST(PortOpening, WaitingStepsGoOnWhereTheyStoppedAndTheSameStepsRunInOrder) {
  test::TestTerminal t;
  t.Serial.CreateWaits = 2;
  t.Serial.SetStateWaits = 1;
  t.Serial.StepFd = 9;
  t.St.TxQueue = "\x06";
  OpenPort(t.St, "rfc2217://board:2000", Settings96);
  EXPECT_TRUE(OpeningUnderWay(t.St));
  EXPECT_TRUE(t.St.TxQueue.empty()) << "emptied at the start, as by every open";
  bool forWrite = true;
  EXPECT_EQ(OpeningDescriptor(t.St, forWrite), 9);
  std::string text;
  EXPECT_FALSE(ReadPort(t.St, text));
  EXPECT_FALSE(WritePort(t.St, "k"));
  int advances = 0;
  for (; OpeningUnderWay(t.St) && advances < 10; ++advances) {
    EXPECT_FALSE(t.St.Online);
    AdvanceConnect(t.St);
  }
  EXPECT_EQ(advances, 3) << "one step per call: two waits of the connect, one of the negotiation";
  EXPECT_TRUE(t.St.Online);
  EXPECT_EQ(OpeningDescriptor(t.St, forWrite), -1);
  EXPECT_EQ(t.Serial.Calls,
            (Strings{"CreateFileStep", "CreateFileStep", "CreateFile:rfc2217://board:2000", "SetupComm", "GetCommState",
                     "BuildCommDCB", "SetCommStateStep", "SetCommState", "SetCommTimeouts"}));
  EXPECT_TRUE(t.Dialogs.Messages.empty());
}

TEST(PortOpening, AFailedWaitingStepReportsAndTheConnectPromptComesBack) {
  test::TestTerminal t;
  t.Serial.SetStateWaits = 2;
  t.Serial.Fail["SetCommState"] = true;
  t.Serial.ErrorCode = 110;
  t.Serial.ErrorText = "Connection timed out";
  t.Serial.Hint = "the server did not answer the line settings within 5 s";
  t.Dialogs.Answers = {std::string("rfc2217://board:2000:9600"), std::nullopt};
  bool underWayAtMessage = true;
  t.Dialogs.DuringModal = [&] {
    if (!t.Dialogs.Messages.empty()) underWayAtMessage = OpeningUnderWay(t.St);
    AdvanceConnect(t.St);  // a nested tick finds nothing to move on
  };
  ConnectOrDisconnect(t.St);
  ASSERT_TRUE(OpeningUnderWay(t.St));
  EXPECT_EQ(t.Dialogs.QueryTexts.size(), 1u) << "the prompt waits for the attempt";
  for (int i = 0; i < 10 && OpeningUnderWay(t.St); ++i) AdvanceConnect(t.St);
  EXPECT_FALSE(t.St.Online);
  EXPECT_EQ(t.Dialogs.Messages, Strings{"Serial I/O error: SetCommState failed\r(110)  Connection timed out\r"
                                        "the server did not answer the line settings within 5 s"});
  EXPECT_FALSE(underWayAtMessage);
  EXPECT_EQ(t.Dialogs.QueryTexts, (Strings{"", "rfc2217://board:2000:9600"})) << "then the prompt, holding the text";
  EXPECT_EQ(t.Serial.Count("CloseHandle"), 1);
  EXPECT_EQ(t.St.PortHandle, InvalidPortHandle);
}

TEST(PortOpening, ACancelOrANewOpenEndsTheOneUnderWayWithoutAMessage) {
  struct Case {
    const char* Name;
    void (*End)(TerminalState&);
    bool OnlineAfter;
  };
  const Case cases[] = {
      {"ClosePort", [](TerminalState& st) { ClosePort(st); }, false},
      {"the connect command", [](TerminalState& st) { ConnectOrDisconnect(st); }, false},
      {"a new open", [](TerminalState& st) { OpenPort(st, "ttyS0", Settings96); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TestTerminal t;
    t.Serial.CreateWaits = 5;
    t.Dialogs.Answers = {std::string("tcp://board:4001:9600")};
    ConnectOrDisconnect(t.St);
    ASSERT_TRUE(OpeningUnderWay(t.St));
    t.Serial.CreateWaits = 0;
    c.End(t.St);
    EXPECT_EQ(t.Serial.Count("CloseHandle"), 1) << "the opening's handle let go";
    EXPECT_EQ(t.St.Online, c.OnlineAfter);
    EXPECT_FALSE(OpeningUnderWay(t.St));
    AdvanceConnect(t.St);
    EXPECT_TRUE(t.Dialogs.Messages.empty());
    EXPECT_EQ(t.Dialogs.QueryTexts.size(), 1u) << "no prompt after a cancel";
  }
}

TEST(PortOpening, AConnectWhileAnOpeningIsUnderWayIsNotStarted) {
  test::TestTerminal t;
  t.Serial.CreateWaits = 5;
  ConnectPortSpec(t.St, "tcp://board:4001:9600", AfterFailedConnect::Stop);
  ASSERT_TRUE(OpeningUnderWay(t.St));
  ConnectPortSpec(t.St, "ttyS0:9600", AfterFailedConnect::Stop);
  EXPECT_EQ(t.St.PortSpec, "tcp://board:4001:9600");
  EXPECT_EQ(t.Serial.Count("CreateFile"), 1) << "no step of a second opening";
}

// A network port typed without its speed is not tried, and the user is told what is missing
// (a local name without a colon stays silent, as the prompt always was).
TEST(PortOpening, ANetworkPortWithoutASpeedSaysWhatIsMissing) {
  test::TestTerminal t;
  t.Dialogs.Answers = {std::string("tcp://127.0.0.1:1"), std::string("COM3"), std::nullopt};
  ConnectOrDisconnect(t.St);
  EXPECT_EQ(t.Serial.Count("CreateFile"), 0);
  ASSERT_EQ(t.Dialogs.Messages.size(), 1u);
  EXPECT_EQ(t.Dialogs.Messages[0],
            "'tcp://127.0.0.1:1' gives no speed: add it after the port number, as in tcp://127.0.0.1:1:115200");
  EXPECT_EQ(t.Dialogs.QueryTexts.size(), 3u);
}

}  // namespace
}  // namespace quorvel
