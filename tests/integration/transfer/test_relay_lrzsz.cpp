// SPDX-License-Identifier: MIT
// The binary transfer's relay between lrzsz and a real port: a pseudo-terminal whose far side is
// a board's line (a UART-like socket) running lrzsz and then a shell that keeps what it gets.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "io/serial/posix_serial.h"
#include "os/posix_child_process.h"
#include "serial/receive_pump.h"
#include "serial/serial_port.h"
#include "serial/tx_unsent.h"
#include "support/fakes.h"
#include "support/lrzsz_board.h"
#include "transfer/binary_transfer.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The child as the relay sees it, with a trace of both its pipes when QUORVEL_TRACE is set.
class TracedChild final : public ChildProcess {
 public:
  // The variable only has to exist, so an empty value also turns the trace on. The times printed
  // count from start, which the fixture shares with its fake clock.
  explicit TracedChild(Clock::time_point start) : start_(start), trace_(std::getenv("QUORVEL_TRACE") != nullptr) {}
  bool Start(const std::vector<std::string>& argv, const std::string& folder) override {
    return real_.Start(argv, folder);
  }
  std::string StartError() const override { return real_.StartError(); }
  // The pipe may take fewer bytes than offered. Only the n it accepted are traced, so the trace
  // shows what the child was really given.
  long WriteInput(const char* bytes, size_t length) override {
    const long n = real_.WriteInput(bytes, length);
    if (n > 0) Note("to child", bytes, static_cast<size_t>(n));
    return n;
  }
  long ReadOutput(char* buffer, size_t size) override {
    const long n = real_.ReadOutput(buffer, size);
    if (n > 0) Note("from child", buffer, static_cast<size_t>(n));
    return n;
  }
  long ReadErrors(char* buffer, size_t size) override { return real_.ReadErrors(buffer, size); }
  void Interrupt() override { real_.Interrupt(); }
  void Kill() override { real_.Kill(); }
  // The relay may ask again after the exit, and exitNoted_ keeps the trace to one line. The status
  // is printed only once real_ has reported the exit and so filled it in.
  bool Exited(int& status) override {
    const bool e = real_.Exited(status);
    if (e && !exitNoted_ && trace_) {
      exitNoted_ = true;
      std::fprintf(stderr, "%6lld child exited %d\n", Ms(), status);
    }
    return e;
  }
  long InputUnread() const override { return real_.InputUnread(); }
  int InputDescriptor() const override { return real_.InputDescriptor(); }
  int OutputDescriptor() const override { return real_.OutputDescriptor(); }
  int ErrorsDescriptor() const override { return real_.ErrorsDescriptor(); }

 private:
  long long Ms() const { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count(); }
  // At most 48 bytes are shown, but the count printed is the full n, so a long block stays one
  // readable line.
  void Note(const char* what, const char* bytes, size_t n) {
    if (!trace_) return;
    std::string shown;
    for (size_t i = 0; i < std::min<size_t>(n, 48); ++i) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      char hex[8];
      // A space falls outside this range and shows as <20>, which keeps blanks visible. The
      // unsigned char above matters: a signed byte from 0x80 up would be negative and print as
      // more than two hex digits.
      if (c >= 0x21 && c < 0x7F) shown += static_cast<char>(c);
      else {
        std::snprintf(hex, sizeof hex, "<%02x>", c);
        shown += hex;
      }
    }
    std::fprintf(stderr, "%6lld %-10s %5zu %s\n", Ms(), what, n, shown.c_str());
  }
  PosixChildProcess real_;
  Clock::time_point start_;
  bool trace_;
  bool exitNoted_ = false;
};

// The terminal on the pseudo-terminal's slave side, its clock following real time, and the relay.
class RelayOnPty : public test::LrzszBoardTest {
 protected:
  RelayOnPty() : LrzszBoardTest("peer") {}

  void SetUp() override {
    LrzszBoardTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before pty_ is used.
    if (IsSkipped() || HasFatalFailure()) return;
    t_.St.Serial = &api_;
    // Connecting asks for the port through the dialogs, so the answer and the serial layer must
    // both be in place before the call.
    t_.Dialogs.Answers = {pty_.Path + ":115200"};
    ConnectOrDisconnect(t_.St);
    ASSERT_TRUE(t_.St.Online);
  }
  void TearDown() override {
    transfer_.reset();
    peer_.reset();
  }

  // One turn of the program's loop: set the clock, pump the port, pump the transfer, then sleep
  // until there is something to read. The poll's result is ignored because the next turn tries
  // every source anyway. Its 1 ms limit also bounds the delay for work no descriptor here
  // announces, such as room in the child's input pipe.
  void Tick() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
    t_.Clock.Now = base_ + static_cast<uint32_t>(ms);
    PumpTick(t_.St);
    if (transfer_) transfer_->Pump();
    std::vector<pollfd> fds;
    // The child's descriptors are asked for only while the transfer is active; otherwise the port
    // alone is waited on.
    if (transfer_ && transfer_->Active()) {
      const ChildProcess& c = *transfer_->Child();
      fds.push_back({c.OutputDescriptor(), POLLIN, 0});
      fds.push_back({c.ErrorsDescriptor(), POLLIN, 0});
    }
    fds.push_back({api_.PollDescriptor(t_.St.PortHandle), POLLIN, 0});
    ::poll(fds.data(), fds.size(), 1);
  }
  // Ticks until done() holds or the limit passes; the time it took.
  template <class Done>
  int64_t RunUntil(Done done, int limitMs) {
    // The condition is tested before the first tick, so one that already holds costs none. The
    // result is a time and not a success, so callers check the condition again. A condition that
    // is always false simply runs the loop for limitMs.
    const auto from = Clock::now();
    while (!done() && Clock::now() - from < std::chrono::milliseconds(limitMs)) Tick();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count();
  }

  bool StartRelay(const TransferRequest& r, int64_t size) {
    auto child = std::make_unique<TracedChild>(start_);
    // The raw pointer is taken before the move, because the transfer owns the child from then on.
    // It may be used only while transfer_ keeps that child.
    child_ = child.get();
    transfer_ = std::make_unique<BinaryTransfer>(t_.St, std::move(child));
    return transfer_->Start(TransferCommandFor(r, FindOnPath(TransferProgram(r))), size);
  }
  std::string ScreenText() {
    // The rows are joined without separators, so 24 rows of 80 columns give 1920 characters,
    // blanks included.
    std::string s;
    for (int r = 1; r <= 24; ++r) s += t_.St.Screen.RowText(r);
    return s;
  }

  // t_.St points at api_, and members are destroyed in reverse order, so api_ must stay declared
  // before t_.
  PosixSerial api_;
  test::TestTerminal t_;
  std::unique_ptr<BinaryTransfer> transfer_;
  TracedChild* child_ = nullptr;
  Clock::time_point start_ = Clock::now();
  // Together with start_ this ties the fake clock to real time: 250 ms after start_, Tick sets it
  // to base_ + 250. The initializer reads t_, which must therefore be declared earlier.
  uint32_t base_ = t_.Clock.Now;
};

std::string Shown(const std::string& bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    char hex[8];
    // Either format consumes one int, so the same argument serves both. Unlike the trace, a space
    // is kept as it is: "ls\r" becomes "ls<0d>".
    std::snprintf(hex, sizeof hex, c >= 0x20 && c < 0x7F ? "%c" : "<%02x>", c);
    shown += hex;
  }
  return shown;
}

using Case = test::LrzszCase;

class EachProtocol : public RelayOnPty, public ::testing::WithParamInterface<Case> {};

// The board is a plain pseudo-terminal: lrzsz there flushes its line as it exits, which can
// take its last answer with it. The transfer still ends by itself at once, the board's prompt
// reaches the screen and nothing else does, and the board's shell gets only what is typed.
TEST_P(EachProtocol, EndsByItselfAndLeavesNothingOfTheProtocolBehind) {
  const Case c = GetParam();
  const bool send = c.Direction == TransferDirection::Send;
  const std::string data = RandomBytes(128 << 10, 11);
  const fs::path source = (send ? dir_ / "mine" : dir_ / "peer") / "data.bin";
  std::ofstream(source, std::ios::binary) << data;
  // Ymodem and Zmodem carry the file's name in the protocol, so a receive is given only the
  // folder. For the others the receiving side has to name the file itself.
  const bool named = c.Protocol != TransferProtocol::Ymodem && c.Protocol != TransferProtocol::Zmodem;
  const fs::path target = (send ? dir_ / "peer" : dir_ / "mine") / "data.bin";
  const TransferRequest r{c.Direction, c.Protocol, send ? source.string() : (named ? target : dir_ / "mine").string()};
  // The relay is running before the board's command starts, so the protocol's first bytes already
  // find it there. A receive passes -1 for the size, which is not known beforehand.
  ASSERT_TRUE(StartRelay(r, send ? static_cast<int64_t>(data.size()) : -1));
  // The shell runs these in order: the exit code is saved, the prompt printed, and then cat
  // replaces the shell and keeps whatever still arrives on the line.
  StartPeer(std::string(c.BoardCommand) + "; echo $? > status; printf 'PROMPT> '; exec cat > after.bin",
            test::PeerLine::Direct);
  const int64_t ms = RunUntil([&] { return !transfer_->Active(); }, 30000);
  ASSERT_FALSE(transfer_->Active()) << "still running after " << ms << " ms: " << transfer_->LastMessage();
  EXPECT_EQ(transfer_->State(), TransferState::Done) << transfer_->LastMessage();
  EXPECT_TRUE(ReadFile(target) == data) << "the file differs or is missing";
  EXPECT_EQ(ReadFile(dir_ / "peer" / "status"), "0\n");
  RunUntil([&] { return ScreenText().find("PROMPT> ") != std::string::npos; }, 3000);
  // Nothing can announce a stray byte, so the loop runs 300 ms more to let late ones show.
  RunUntil([] { return false; }, 300);
  // The prompt takes 8 of the 1920 cells and the other 1912 must be blank, so a stray character
  // anywhere on the screen fails the test.
  EXPECT_EQ(ScreenText(), "PROMPT> " + std::string(80 * 24 - 8, ' ')) << "the screen holds bytes of the protocol";
  t_.St.TxQueue += "ls\r";
  // Waiting for at least 3 bytes, the length of "ls\r", lets extra bytes end the wait too; the
  // exact comparison below then reports them.
  RunUntil([&] { return ReadFile(dir_ / "peer" / "after.bin").size() >= 3; }, 3000);
  RunUntil([] { return false; }, 300);
  EXPECT_EQ(Shown(ReadFile(dir_ / "peer" / "after.bin")), "ls<0d>") << "the board's shell got bytes of the protocol";
}

INSTANTIATE_TEST_SUITE_P(Lrzsz, EachProtocol, ::testing::ValuesIn(test::LrzszEachWay), test::LrzszCaseName);

// The board's receiver was started first and asked before Start: the send begins at once
// instead of at the receiver's next request, seconds later.
TEST_F(RelayOnPty, AnXmodemSendStartsOnTheRequestThatCameBeforeStart) {
  const std::string data = RandomBytes(64 << 10, 14);
  std::ofstream(dir_ / "mine" / "data.bin", std::ios::binary) << data;
  StartPeer("rx -c data.bin; echo $? > status; exec cat > after.bin", test::PeerLine::Drained);
  // No relay exists yet, so the receiver's request, the letter C, is shown on the screen like any
  // other output.
  RunUntil([&] { return ScreenText().find('C') != std::string::npos; }, 5000);
  ASSERT_NE(ScreenText().find('C'), std::string::npos) << "the board's rx never asked";
  ASSERT_TRUE(StartRelay({TransferDirection::Send, TransferProtocol::Xmodem1K, (dir_ / "mine" / "data.bin").string()},
                         static_cast<int64_t>(data.size())));
  // ElapsedMs leaving zero is taken as the first block's sign. If it never does, ms is at least
  // 15000 and the limit below fails as well.
  const int64_t ms = RunUntil([&] { return transfer_->Progress().ElapsedMs > 0; }, 15000);
  RecordProperty("first_block_ms", static_cast<int>(ms));
  EXPECT_LT(ms, 1000) << "the first block waited for the receiver's next request";
  RunUntil([&] { return !transfer_->Active(); }, 30000);
  EXPECT_EQ(transfer_->State(), TransferState::Done);
  EXPECT_TRUE(ReadFile(dir_ / "peer" / "data.bin") == data);
}

// lrzsz killed mid-way (kill -9) says nothing to the board: the relay sends the cancel, the
// board's sender stops, and the rest of its stream never reaches the screen.
TEST_F(RelayOnPty, AChildKilledMidwayStopsTheBoardAndKeepsItsStreamOffTheScreen) {
  std::ofstream(dir_ / "peer" / "data.bin", std::ios::binary) << RandomBytes(4 << 20, 12);
  ASSERT_TRUE(StartRelay({TransferDirection::Receive, TransferProtocol::Zmodem, (dir_ / "mine").string()}, -1));
  StartPeer("sz data.bin; echo $? > status; exec cat > after.bin", test::PeerLine::Drained);
  // Waiting for progress puts the kill in the middle of the stream; the 4194304 bytes leave plenty
  // still to come.
  RunUntil([&] { return transfer_->Progress().Done > 0; }, 10000);
  ASSERT_GT(transfer_->Progress().Done, 0);
  ASSERT_TRUE(transfer_->Active());
  // This goes straight to the process, so transfer_ is not told and has to notice the death by
  // itself.
  child_->Kill();
  RunUntil([&] { return !transfer_->Active(); }, 15000);
  ASSERT_FALSE(transfer_->Active());
  EXPECT_EQ(transfer_->State(), TransferState::Failed);
  // With the diversion gone, received bytes go to the terminal again, which is what gives the
  // blank screen check below its meaning.
  EXPECT_EQ(t_.St.RxDivert, nullptr);
  const fs::path status = dir_ / "peer" / "status";
  // The shell writes the status only after sz has exited, so any content shows that the board's
  // side stopped.
  RunUntil([&] { return !ReadFile(status).empty(); }, 15000);
  EXPECT_FALSE(ReadFile(status).empty()) << "the board's sz never heard that the transfer ended";
  EXPECT_NE(ReadFile(status), "0\n");
  RunUntil([] { return false; }, 500);
  // This board command prints no prompt, so all 1920 cells must be blank.
  EXPECT_EQ(ScreenText(), std::string(80 * 24, ' ')) << "the board's stream reached the screen";
}

// A cancel near the end: the board's receiver stops at once instead of retrying.
TEST_F(RelayOnPty, ACancelledXmodemSendStopsTheBoardsReceiver) {
  const std::string data = RandomBytes(2 << 20, 13);
  std::ofstream(dir_ / "mine" / "data.bin", std::ios::binary) << data;
  ASSERT_TRUE(StartRelay({TransferDirection::Send, TransferProtocol::Xmodem1K, (dir_ / "mine" / "data.bin").string()},
                         static_cast<int64_t>(data.size())));
  StartPeer("rx -c data.bin; echo $? > status; exec cat > after.bin", test::PeerLine::Drained);
  // The cancel comes once more than 1048576 of the 2097152 bytes are done, with the transfer still
  // active.
  RunUntil([&] { return transfer_->Progress().Done > static_cast<int64_t>(data.size() / 2); }, 60000);
  ASSERT_TRUE(transfer_->Active());
  transfer_->Cancel();
  // The loop has to keep turning after Cancel, since the transfer winds up through its Pump calls.
  RunUntil([&] { return !transfer_->Active(); }, 15000);
  EXPECT_EQ(transfer_->State(), TransferState::Cancelled);
  const fs::path status = dir_ / "peer" / "status";
  // The shorter limit is part of the test: a receiver that went on retrying past 5 s would leave
  // the status empty.
  RunUntil([&] { return !ReadFile(status).empty(); }, 5000);
  EXPECT_FALSE(ReadFile(status).empty()) << "the board's rx is still retrying";
  EXPECT_NE(ReadFile(status), "0\n");
}

}  // namespace
}  // namespace quorvel
