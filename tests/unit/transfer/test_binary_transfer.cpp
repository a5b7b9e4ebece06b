// SPDX-License-Identifier: MIT
// The binary transfer's relay against a scripted child and the fake port: what goes where,
// holding back, the cancel, a failing port, the child's own failure.
#include <gtest/gtest.h>

#include "serial/receive_pump.h"
#include "serial/serial_port.h"
#include "support/fakes.h"
#include "transfer/binary_transfer.h"
#include "transfer/log_file.h"

namespace quorvel {
namespace {

// Drives a BinaryTransfer by hand between a scripted child process and a fake serial port, so that
// each step of the relay can be observed. Received chunks are queued in t.Serial.Incoming and
// PumpTick carries them to whatever RxDivert points at; transfer->Pump() carries the child's
// output to the port, reads its progress lines and notices its exit. The tests then compare
// child->Input, t.Serial.Written and the screen to see where the bytes went. RxDivert is the
// shared switch: a successful Start sets it, and the end of the transfer clears it, after which
// received bytes reach the terminal again.
const std::string Cans = std::string(10, '\x18');

// A child that reads and writes what the test scripts.
class FakeChild final : public ChildProcess {
 public:
  std::vector<std::string> Argv;
  std::string Folder;
  bool StartFails = false;
  std::string Input;    // every byte it took
  // A running allowance shared by successive writes: WriteInput subtracts what it took, so 10 lets
  // 6 and then 4 bytes through, after which writes return 0 until a test sets it again.
  long InputRoom = -1;  // bytes each write may still hand it (-1: no limit)
  bool InputBroken = false;
  std::string Output, Errors;
  bool OutputClosed = false, ErrorsClosed = false;
  bool Ended = false;
  int Status = 0;
  // What InputUnread reports: how many bytes at the end of Input the child took into its pipe but
  // did not read.
  long Unread = 0;
  int Interrupts = 0, Kills = 0;
  // Runs inside Interrupt, so a scripted answer and exit are in place before Cancel returns. Left
  // unset, the child ignores the cancel.
  std::function<void()> OnInterrupt;

  bool Start(const std::vector<std::string>& argv, const std::string& folder) override {
    Argv = argv;
    Folder = folder;
    return !StartFails;
  }
  std::string StartError() const override { return "No such file or directory"; }
  // Gives the relay the three answers it has to handle: -1 for a broken input, 0 for no room at
  // present, and otherwise a count that may fall short of length.
  long WriteInput(const char* bytes, size_t length) override {
    if (InputBroken) return -1;
    const size_t n = InputRoom < 0 ? length : std::min(length, static_cast<size_t>(InputRoom));
    if (InputRoom >= 0) InputRoom -= static_cast<long>(n);
    Input.append(bytes, n);
    return static_cast<long>(n);
  }
  // Returns 0 for "nothing yet" and -1 for the end, but the end shows only once the buffer is
  // empty. With "abc" in a closed stream and a size of 2 the calls give 2, 1, then -1, so output
  // scripted before End is still delivered.
  static long Drain(std::string& from, bool closed, char* buffer, size_t size) {
    if (from.empty()) return closed ? -1 : 0;
    const size_t n = std::min(size, from.size());
    from.copy(buffer, n);
    from.erase(0, n);
    return static_cast<long>(n);
  }
  long ReadOutput(char* buffer, size_t size) override { return Drain(Output, OutputClosed, buffer, size); }
  long ReadErrors(char* buffer, size_t size) override { return Drain(Errors, ErrorsClosed, buffer, size); }
  void Interrupt() override {
    ++Interrupts;
    if (OnInterrupt) OnInterrupt();
  }
  void Kill() override {
    ++Kills;
    End(137);
  }
  bool Exited(int& status) override {
    status = Status;
    return Ended;
  }
  long InputUnread() const override { return Unread; }
  // Closes both streams but keeps what is left in Output and Errors, which the relay must still
  // drain.
  void End(int status) {
    Ended = true;
    Status = status;
    OutputClosed = ErrorsClosed = true;
  }
};

struct RelayTest : ::testing::Test {
  test::TestTerminal t;
  FakeChild* child = nullptr;
  std::unique_ptr<BinaryTransfer> transfer;

  void SetUp() override {
    OpenPort(t.St, "ttyS0", "baud=9600 parity=n data=8 stop=1");
    ASSERT_TRUE(t.St.Online);
    auto owned = std::make_unique<FakeChild>();
    child = owned.get();
    transfer = std::make_unique<BinaryTransfer>(t.St, std::move(owned));
  }
  // After a fault the relay keeps the line until the peer has been quiet for a while.
  void LetTheLineGoQuiet() {
    t.Clock.Now += BinaryTransfer::QuietMs;
    transfer->Pump();
  }
  void Start(int64_t size = 1000, const char* program = "/usr/bin/sz") {
    ASSERT_TRUE(transfer->Start(TransferCommand{{program, "-vv", "--", "f.bin"}, "/tmp"}, size));
  }
  // The board sends these bytes now.
  void Board(const std::string& bytes) {
    t.Serial.Incoming = {bytes, ""};
    PumpTick(t.St);
    transfer->Pump();
  }
  // The child writes these bytes now.
  void Says(const std::string& bytes) {
    child->Output += bytes;
    transfer->Pump();
  }
};

// An XMODEM block of 128 bytes with a CRC (its check bytes are not looked at).
std::string Block(uint8_t number, char fill) {
  return std::string(1, '\x01') + static_cast<char>(number) + static_cast<char>(~number) + std::string(128, fill) +
         "\x55\xAA";
}
// A YMODEM header block naming a file, and the empty one that ends the batch.
std::string Header(const std::string& name) {
  std::string data = name + std::string(1, '\0') + "1000";
  data.resize(128, '\0');
  return std::string("\x01\x00\xff", 3) + data + "\x55\xAA";
}
const std::string ZFin = std::string(
    "**\x18"
    "B0800000000022d\r\x8a");

TEST(TransferCommand, EachRequestRunsItsProgramWithItsOptions) {
  struct Row {
    TransferDirection Direction;
    TransferProtocol Protocol;
    const char* Path;
    std::vector<std::string> Argv;  // after the program
    const char* Folder;
  };
  using D = TransferDirection;
  using P = TransferProtocol;
  // A path to a file is split into the folder to run in and a bare name. The name follows "--", so
  // "-x.bin" is not taken for an option, and "/a.bin" yields the folder "/" rather than an empty
  // one. Receiving by Ymodem or Zmodem takes the names from the sender, so there the path itself
  // is the folder and no name is passed.
  const Row rows[] = {
      {D::Send, P::XmodemChecksum, "/h/a.bin", {"-vv", "--", "a.bin"}, "/h"},
      {D::Send, P::XmodemCrc, "/h/a.bin", {"-vv", "--", "a.bin"}, "/h"},
      {D::Send, P::Xmodem1K, "/h/-x.bin", {"-k", "-vv", "--", "-x.bin"}, "/h"},
      {D::Send, P::Ymodem, "/a.bin", {"-k", "-vv", "--", "a.bin"}, "/"},
      {D::Send, P::Zmodem, "/h/d/a.bin", {"-vv", "--", "a.bin"}, "/h/d"},
      {D::Receive, P::XmodemChecksum, "/h/in.bin", {"-vv", "-y", "--", "in.bin"}, "/h"},
      {D::Receive, P::XmodemCrc, "/h/in.bin", {"-c", "-vv", "-y", "--", "in.bin"}, "/h"},
      {D::Receive, P::Xmodem1K, "/h/in.bin", {"-c", "-vv", "-y", "--", "in.bin"}, "/h"},
      {D::Receive, P::Ymodem, "/h/inbox", {"-vv", "-R", "-E"}, "/h/inbox"},
      {D::Receive, P::Zmodem, "/h/inbox", {"-vv", "-R", "-E"}, "/h/inbox"},
  };
  // Indexed by direction and then by the numeric value of the protocol: receiving by Ymodem reads
  // programs[1][3], "rb". The columns must therefore follow the order of the enumerators.
  const char* programs[2][5] = {{"sx", "sx", "sx", "sb", "sz"}, {"rx", "rx", "rx", "rb", "rz"}};
  for (const Row& r : rows) {
    const TransferRequest request{r.Direction, r.Protocol, r.Path};
    const std::string program = programs[r.Direction == D::Receive][static_cast<int>(r.Protocol)];
    EXPECT_EQ(TransferProgram(request), program);
    const TransferCommand c = TransferCommandFor(request, "/usr/bin/" + program);
    std::vector<std::string> want{"/usr/bin/" + program};
    want.insert(want.end(), r.Argv.begin(), r.Argv.end());
    EXPECT_EQ(c.Argv, want) << r.Path;
    EXPECT_EQ(c.Folder, r.Folder) << r.Path;
  }
}

TEST(TransferProgress, LrzszLinesGiveBytesDoneAndTheWhole) {
  struct Row {
    const char* Line;
    bool Parsed;
    int64_t Done, Total;
  };
  const Row rows[] = {
      {"Bytes Sent:   1024/ 200000   BPS:1422645  ETA 00:00  ", true, 1024, 200000},
      {"Bytes received:  200000/ 200000   BPS:14162", true, 200000, 200000},
      {"Bytes Sent: 200000   BPS:17649451", true, 200000, -1},
      {"Xmodem sectors/kbytes sent:  16/ 2k", true, 2048, -1},
      {"Blocks received: 27", false, 0, 0},
      {"Bytes Sent: -5/ 10", false, 0, 0},
      {"Transfer complete", false, 0, 0},
      {"Bytes Sent:", false, 0, 0},
      {"Xmodem sectors/kbytes sent:  16/ 9007199254740993k", false, 0, 0},
      {"Xmodem sectors/kbytes sent:  16/ 9223372036854775807k", false, 0, 0},
  };
  for (const Row& r : rows) {
    int64_t done = 0, total = 0;
    ASSERT_EQ(ParseProgressLine(r.Line, done, total), r.Parsed) << r.Line;
    if (!r.Parsed) continue;
    EXPECT_EQ(done, r.Done) << r.Line;
    EXPECT_EQ(total, r.Total) << r.Line;
  }
}

TEST_F(RelayTest, ReceivedBytesGoToTheChildAndItsOutputToThePortNotTheScreenOrLog) {
  t.Files.Disk["log"];
  t.Dialogs.Files.push_back(std::string("log"));
  ToggleLog(t.St);
  ASSERT_TRUE(t.St.Logging);
  Start();
  EXPECT_EQ(t.St.RxDivert, transfer.get());
  // Holds things the terminal would act on: a graphics command, a screen clear and an ENQ. The
  // explicit length is needed because the NUL would otherwise end the string after 19 of its 21
  // bytes.
  const std::string binary("\x10LINE 1 2 3 4\r\x1b[2J\x05\x00\xff", 21);
  t.Serial.Incoming = {binary, ""};
  PumpTick(t.St);
  EXPECT_EQ(child->Input, binary);
  child->Output = std::string("\x18\x00rz\r", 5);
  transfer->Pump();
  EXPECT_EQ(t.Serial.Written, std::string("\x18\x00rz\r", 5));
  EXPECT_EQ(t.St.Screen.RowText(1), std::string(80, ' '));
  EXPECT_EQ(t.St.CommandCount, 0);
  EXPECT_TRUE(t.St.TxQueue.empty()) << "the ENQ was not answered";
  child->End(0);
  transfer->Pump();
  EXPECT_EQ(transfer->State(), TransferState::Done);
  EXPECT_EQ(t.St.RxDivert, nullptr);
  t.Serial.Incoming = {"OK\r\n", ""};
  PumpTick(t.St);
  EXPECT_EQ(t.St.Screen.RowText(1).substr(0, 2), "OK");
  ToggleLog(t.St);
  // The log stayed on throughout the transfer, so finding just the later text shows that none of
  // the diverted bytes reached it.
  EXPECT_EQ(t.Files.Disk["log"], "OK\r\n");
}

TEST_F(RelayTest, AChildThatDoesNotReadHoldsTheBytesInThePort) {
  Start();
  child->InputRoom = 0;
  // 200 chunks of 4096 bytes, 819200 in all, far more than the relay may take in while the child
  // accepts nothing.
  for (int i = 0; i < 200; ++i) t.Serial.Incoming.push_back(std::string(4096, 'x'));
  for (int i = 0; i < 10; ++i) PumpTick(t.St);
  EXPECT_FALSE(transfer->Wants());
  EXPECT_GT(t.Serial.Incoming.size(), 100u) << "read on with nowhere to put the bytes";
  const size_t left = t.Serial.Incoming.size();
  child->InputRoom = -1;
  transfer->Pump();
  EXPECT_TRUE(transfer->Wants());
  PumpTick(t.St);
  EXPECT_LT(t.Serial.Incoming.size(), left);
  // Chunks leave the port whole, so the child's bytes and the remaining chunks must add up to
  // 819200. This holds only if the relay has no bytes of its own left waiting at this point.
  EXPECT_EQ(child->Input.size() + t.Serial.Incoming.size() * 4096, 200u * 4096) << "bytes lost or doubled";
}

TEST_F(RelayTest, ADeviceThatDoesNotTakeHoldsTheChildBack) {
  Start();
  t.Serial.Accept = [](uint32_t) { return 0u; };
  child->Output = std::string(4 * BinaryTransfer::PortBound, 'd');
  transfer->Pump();
  // At most half of the four bounds' worth may have left the child while the port takes nothing.
  EXPECT_GE(child->Output.size(), 2 * BinaryTransfer::PortBound) << "read far beyond what the device takes";
  EXPECT_FALSE(transfer->OutputWanted());
  t.Serial.Accept = nullptr;
  // The loop ends when the child's buffer is empty, but the relay may still hold the last bytes,
  // hence one more Pump afterwards. The count of 100 keeps a stalled relay from hanging the test.
  for (int i = 0; i < 100 && !child->Output.empty(); ++i) transfer->Pump();
  transfer->Pump();
  EXPECT_EQ(t.Serial.Written, std::string(4 * BinaryTransfer::PortBound, 'd'));
}

TEST_F(RelayTest, CancelSendsTheChildsCancelOnceAndDropsWhatTheBoardStillSends) {
  Start();
  child->OnInterrupt = [&] {
    child->Output = Cans + std::string(10, '\b');
    child->End(143);
  };
  transfer->Cancel();
  EXPECT_EQ(child->Interrupts, 1);
  t.Serial.Incoming = {"more data", ""};
  PumpTick(t.St);
  transfer->Pump();
  LetTheLineGoQuiet();
  EXPECT_EQ(transfer->State(), TransferState::Cancelled);
  EXPECT_EQ(t.Serial.Written, Cans + std::string(10, '\b')) << "the cancel goes out once";
  EXPECT_TRUE(child->Input.empty());
  EXPECT_EQ(t.St.RxDivert, nullptr);
  EXPECT_EQ(t.St.Screen.RowText(1), std::string(80, ' '));
}

TEST_F(RelayTest, AChildThatIgnoresTheCancelIsKilledAndTheRelaySendsIt) {
  Start();
  transfer->Cancel();
  transfer->Pump();
  t.Clock.Now += BinaryTransfer::CancelGraceMs;
  transfer->Pump();
  EXPECT_EQ(child->Kills, 0) << "killed before its grace ran out";
  t.Clock.Now += 1;
  transfer->Pump();
  EXPECT_EQ(child->Kills, 1);
  LetTheLineGoQuiet();
  EXPECT_EQ(transfer->State(), TransferState::Cancelled);
  EXPECT_EQ(t.Serial.Written.substr(0, 10), Cans);
}

TEST_F(RelayTest, APortThatFailsEndsTheTransferAndStopsTheChild) {
  Start();
  t.Serial.Fail["WriteFile"] = true;
  child->Output = "zmodem frame";
  transfer->Pump();
  EXPECT_EQ(transfer->State(), TransferState::PortLost);
  EXPECT_FALSE(t.St.Online);
  EXPECT_EQ(child->Kills, 1);
  EXPECT_EQ(t.St.RxDivert, nullptr);
  ASSERT_EQ(t.Dialogs.Messages.size(), 1u);
  // rfind with position 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(t.Dialogs.Messages[0].rfind("Serial I/O error: WriteFile failed", 0), 0u) << t.Dialogs.Messages[0];
}

TEST_F(RelayTest, AChildThatFailsLeavesItsLastLine) {
  Start(200000);
  child->Errors = "\rBytes Sent:   1024/ 200000   BPS:1422645  ETA 00:00  \rBytes Sent:   2048/";
  transfer->Pump();
  EXPECT_EQ(transfer->Progress().Done, 1024);
  EXPECT_EQ(transfer->Progress().Total, 200000);
  child->Errors = " 200000   BPS:9  \r\nsz: caught signal 15; exiting\n";
  child->End(1);
  transfer->Pump();
  LetTheLineGoQuiet();
  EXPECT_EQ(transfer->State(), TransferState::Failed);
  EXPECT_EQ(transfer->ExitStatus(), 1);
  EXPECT_EQ(transfer->LastMessage(), "sz: caught signal 15; exiting");
  EXPECT_EQ(transfer->Progress().Done, 2048);
}

TEST_F(RelayTest, WhatTheChildLeftUnreadReachesTheScreen) {
  Start();
  t.Serial.Incoming = {"\x06OK>", ""};
  PumpTick(t.St);
  // The child took four bytes and left three unread, so "OK>" goes back to the terminal while the
  // 0x06 counts as consumed.
  child->Unread = 3;
  // The output is closed but the exit is not yet reported. In this gap the port must be left
  // unread, or bytes would go to a child that no longer wants them.
  child->OutputClosed = true;
  transfer->Pump();
  EXPECT_FALSE(transfer->Wants()) << "bytes for a child that is ending";
  t.Serial.Incoming = {" next", ""};
  PumpTick(t.St);
  EXPECT_EQ(t.Serial.Incoming.size(), 2u) << "read for a child that is ending";
  child->End(0);
  transfer->Pump();
  EXPECT_EQ(transfer->State(), TransferState::Done);
  PumpTick(t.St);
  // The returned bytes must come before those still waiting in the port, which gives "OK> next".
  EXPECT_EQ(t.St.Screen.RowText(1).substr(0, 8), "OK> next");
}

TEST_F(RelayTest, NothingStartsOfflineOrWhenTheProgramDoesNot) {
  ClosePort(t.St);
  EXPECT_FALSE(transfer->Start(TransferCommand{{"/usr/bin/sz"}, ""}, -1));
  EXPECT_EQ(t.St.RxDivert, nullptr);
  OpenPort(t.St, "ttyS0", "baud=9600 parity=n data=8 stop=1");
  child->StartFails = true;
  EXPECT_FALSE(transfer->Start(TransferCommand{{"/usr/bin/sz"}, ""}, -1));
  // The message is the program's name without its folder, followed by the child's StartError.
  EXPECT_EQ(transfer->LastMessage(), "sz: No such file or directory");
  // A diversion left behind here would send the port's bytes to a transfer that is not running.
  EXPECT_EQ(t.St.RxDivert, nullptr);
}

// rb ACKs the empty header and flushes its line as it exits, the ACK with it: the board's
// prompt follows. sb gets the ACK it waited for, and the prompt goes to the screen, not to sb.
TEST_F(RelayTest, AYmodemSendWhoseLastAckWasLostEndsAndShowsThePrompt) {
  Start(128, "/usr/bin/sb");
  Board("C");
  Says(Header("f.bin"));
  Board(
      "\x06"
      "C");
  Says(Block(1, 'a'));
  Board("\x06");
  Says("\x04");
  Board("\x06");
  Board("C");
  Says(Header(""));
  Board("\r\nPROMPT> ");
  EXPECT_EQ(child->Input,
            "C\x06"
            "C\x06\x06"
            "C\x06")
      << "the board's prompt went to sb, or sb got no ACK";
  child->End(0);
  transfer->Pump();
  EXPECT_EQ(transfer->State(), TransferState::Done);
  PumpTick(t.St);
  EXPECT_EQ(t.St.Screen.RowText(2).substr(0, 8), "PROMPT> ");
}

// The same with a board that stays silent: once the line has been quiet for a while sb gets
// its ACK, where it would have waited out a minute per retry.
TEST_F(RelayTest, AnXmodemSendWhoseLastAckNeverCameEndsOnceTheLineIsQuiet) {
  Start(128, "/usr/bin/sx");
  Board("\x15");
  Says(std::string(1, '\x01') + '\x01' + '\xfe' + std::string(128, 'b') + "\x33");  // with a checksum
  Board("\x06");
  Says("\x04");
  t.Clock.Now += BinaryTransfer::LastAnswerMs - 1;
  transfer->Pump();
  EXPECT_EQ(child->Input, "\x15\x06") << "answered for the board before the line was quiet";
  t.Clock.Now += 1;
  transfer->Pump();
  EXPECT_EQ(child->Input, "\x15\x06\x06");
}

// The board's sz ends with "OO" and its shell's prompt in one read: rz gets the "OO" and not the
// prompt, the prompt reaches the screen, and what rz says after the end never reaches the shell.
TEST_F(RelayTest, AZmodemReceiveHandsRzTheOOAndTheScreenThePrompt) {
  Start(-1, "/usr/bin/rz");
  Says(
      std::string("**\x18"
                  "B0100000023be50\r\x8a\x11"));
  Board(ZFin);
  Says(ZFin);
  const size_t written = t.Serial.Written.size();
  Board("OO\r\nPROMPT> ");
  EXPECT_EQ(child->Input, ZFin + "OO");
  Says(ZFin);
  EXPECT_EQ(t.Serial.Written.size(), written) << "rz's words after the end reached the board's shell";
  child->End(0);
  transfer->Pump();
  EXPECT_EQ(transfer->State(), TransferState::Done);
  PumpTick(t.St);
  EXPECT_EQ(t.St.Screen.RowText(2).substr(0, 8), "PROMPT> ");
  EXPECT_EQ(t.St.Screen.RowText(1), std::string(80, ' '));
}

// A block cut short on the line: rx asks for it again and gets it whole, and the EOT after it is
// still known for the end, with the board's prompt behind it kept for the screen.
TEST_F(RelayTest, AnXmodemReceiveFindsTheEndAfterABlockSentAgain) {
  Start(-1, "/usr/bin/rx");
  Says("C");
  const std::string block = Block(1, '\x01');
  Board(block.substr(0, 100));
  Says("\x15");
  Board(block + "\x04\r\nPROMPT> ");
  EXPECT_EQ(child->Input, block.substr(0, 100) + block + "\x04") << "the prompt went to rx behind its EOT";
  Says("\x06");
  child->End(0);
  transfer->Pump();
  EXPECT_EQ(transfer->State(), TransferState::Done);
  PumpTick(t.St);
  EXPECT_EQ(t.St.Screen.RowText(2).substr(0, 8), "PROMPT> ");
}

// A ZMODEM send: the board's rz answers sz's ZFIN, its shell's prompt right behind. sz gets the
// header with its line end and nothing after; the prompt reaches the screen, no byte of the
// header does, and sz's "OO" is the last the board gets.
TEST_F(RelayTest, AZmodemSendHandsSzTheBoardsZfinAndTheScreenThePrompt) {
  Start(1000, "/usr/bin/sz");
  Says("rz\r" + ZFin);
  Board(ZFin + "PROMPT> ");
  EXPECT_EQ(child->Input, ZFin);
  Says("OO");
  Says(ZFin);
  EXPECT_EQ(t.Serial.Written, "rz\r" + ZFin + "OO");
  child->End(0);
  transfer->Pump();
  EXPECT_EQ(transfer->State(), TransferState::Done);
  PumpTick(t.St);
  EXPECT_EQ(t.St.Screen.RowText(1), "PROMPT> " + std::string(72, ' '));
}

// What waited behind an EOT for rx's answer is the board's: cancelled meanwhile, rx never gets it.
TEST_F(RelayTest, ACancelledReceiverGetsNothingThatWaitedBehindAnEot) {
  Start(-1, "/usr/bin/rx");
  Says("C");
  Board(Block(1, 'g') + "\x04" + Block(2, 'h'));
  const std::string took = child->Input;
  transfer->Cancel();
  Says("\x15");
  transfer->Pump();
  EXPECT_EQ(child->Input, took);
}

// Cancelled once the protocol had ended (the board's last answer was in): no cancel reaches the
// board's shell, whose prompt reaches the screen.
TEST_F(RelayTest, ACancelAfterTheProtocolsEndSendsNoCancel) {
  Start(128, "/usr/bin/sx");
  Board("C");
  Says(Block(1, 'f'));
  Board("\x06");
  Says("\x04");
  Board("\x06PROMPT> ");
  const size_t written = t.Serial.Written.size();
  transfer->Cancel();
  child->End(143);
  transfer->Pump();
  EXPECT_EQ(transfer->State(), TransferState::Cancelled);
  EXPECT_EQ(t.Serial.Written.size(), written) << "a cancel went to the board's shell";
  PumpTick(t.St);
  EXPECT_EQ(t.St.Screen.RowText(1).substr(0, 8), "PROMPT> ");
}

// The board's receiver asked for 8 s before its first block: the rate counts from that block.
TEST_F(RelayTest, TheTimeOfTheFiguresStartsAtTheFirstDataBlock) {
  Start(1 << 20, "/usr/bin/sx");
  for (int i = 0; i < 8; ++i) {
    t.Clock.Now += 1000;
    Board("C");
  }
  EXPECT_EQ(transfer->Progress().ElapsedMs, 0u);
  Says(Block(1, 'c'));
  t.Clock.Now += 1000;
  transfer->Pump();
  EXPECT_EQ(transfer->Progress().ElapsedMs, 1000u);
  EXPECT_EQ(transfer->Progress().TotalMs, 9000u);
}

// A child that dies said nothing to the board: the relay sends the cancel, after the rest of the
// block the child was writing, and drops what the board still sends until the line is quiet; a
// request meanwhile gets the cancel again.
TEST_F(RelayTest, AChildThatDiesLeavesTheCancelAtABlockStartAndTheLineQuiet) {
  Start(1 << 20, "/usr/bin/sx");
  Board("C");
  Says(Block(1, 'd').substr(0, 100));
  child->End(137);
  transfer->Pump();
  const std::string cancel = std::string(10, '\x18') + std::string(10, '\b');
  const size_t rest = Block(1, 'd').size() - 100;
  EXPECT_EQ(t.Serial.Written.substr(100), std::string(rest, '\x18') + cancel);
  EXPECT_TRUE(transfer->Active());
  t.Clock.Now += BinaryTransfer::QuietMs;
  Board("\x15");
  t.Clock.Now += BinaryTransfer::QuietMs - 1;
  transfer->Pump();
  EXPECT_EQ(t.Serial.Written.substr(100 + rest + cancel.size()), cancel) << "the receiver's NAK got no cancel";
  EXPECT_TRUE(transfer->Active()) << "gave the line back while the board still spoke";
  t.Clock.Now += 1;
  transfer->Pump();
  EXPECT_EQ(transfer->State(), TransferState::Failed);
  EXPECT_EQ(t.St.RxDivert, nullptr);
  EXPECT_EQ(t.St.Screen.RowText(1), std::string(80, ' '));
}

// The board's receiver asked before Start (the request reached the screen): the sender gets
// that request at once. Text that merely ends in 'C', or a request from long ago, is no request.
TEST_F(RelayTest, ARequestReadJustBeforeStartGoesToTheSender) {
  struct Row {
    const char* Program;
    std::string Before;
    uint32_t AgoMs;
    std::string Handed;
  };
  const std::string zrinit(
      "**\x18"
      "B0100000023be50\r\x8a\x11");
  const Row rows[] = {
      {"/usr/bin/sx", "rx -c f.bin\r\nC", 0, "C"},
      {"/usr/bin/sx", "CCC", 9000, "C"},
      {"/usr/bin/sx", "\x15", 0, "\x15"},
      {"/usr/bin/sb", "rb\r\nC", 0, "C"},
      {"/usr/bin/sz", "rz\r" + zrinit, 0, zrinit},
      {"/usr/bin/sx", "ABC", 0, ""},
      {"/usr/bin/sx", "\r\nC", BinaryTransfer::RequestFreshMs, ""},
      {"/usr/bin/sz", zrinit.substr(0, 12), 0, ""},
      {"/usr/bin/rx", "\r\nC", 0, ""},
  };
  for (const Row& r : rows) {
    transfer.reset();
    auto owned = std::make_unique<FakeChild>();
    child = owned.get();
    transfer = std::make_unique<BinaryTransfer>(t.St, std::move(owned));
    t.Serial.Incoming = {r.Before, ""};
    PumpTick(t.St);
    t.Clock.Now += r.AgoMs;
    Start(1000, r.Program);
    EXPECT_EQ(child->Input, r.Handed) << r.Program << " after " << r.Before;
  }
}

}  // namespace
}  // namespace quorvel
