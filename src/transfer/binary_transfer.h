// SPDX-License-Identifier: MIT
// Binary files to and from the peer by XMODEM, YMODEM or ZMODEM: lrzsz runs as a child process
// and this relay carries its bytes between its pipes and the open port.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/terminal_state.h"
#include "platform/child_process.h"
#include "platform/receive_divert.h"
#include "transfer/protocol_watch.h"

namespace quorvel {

enum class TransferDirection { Send, Receive };
enum class TransferProtocol { XmodemChecksum, XmodemCrc, Xmodem1K, Ymodem, Zmodem };
enum class TransferState { Idle, Running, Cancelling, Done, Failed, Cancelled, PortLost };

struct TransferRequest {
  TransferDirection Direction = TransferDirection::Send;
  TransferProtocol Protocol = TransferProtocol::Zmodem;
  // The file to send; when receiving, the file to write (XMODEM carries no name) or the folder
  // the sender's files go into (YMODEM, ZMODEM).
  std::string Path;
};

// The lrzsz program a request runs ("sx", "rz", ...), and its command line with that program
// found at programPath, with the folder to run it in.
struct TransferCommand {
  std::vector<std::string> Argv;
  std::string Folder;
};
std::string TransferProgram(const TransferRequest& request);
TransferCommand TransferCommandFor(const TransferRequest& request, const std::string& programPath);

// What lrzsz's progress line says: bytes done and, where it names it, the whole.
bool ParseProgressLine(std::string_view line, int64_t& done, int64_t& total);

struct TransferProgress {
  int64_t Done = 0;
  int64_t Total = -1;  // unknown
  // Since the first data byte (0 before it): the handshake is no part of the rate.
  uint32_t ElapsedMs = 0;
  uint32_t TotalMs = 0;  // since the start
};

class BinaryTransfer final : public ReceiveDivert {
 public:
  // Bytes waiting for the child or for the device at most; beyond them the relay stops taking.
  static constexpr size_t ChildBound = 256 * 1024;
  static constexpr size_t PortBound = 256 * 1024;
  // How long a cancelled child may take to send its cancel and end before it is killed.
  static constexpr int64_t CancelGraceMs = 500;
  // The time one Pump may spend moving bytes: below a tick, so the window stays responsive.
  static constexpr int64_t PumpBudgetMs = 4;
  // A receiver that still runs answers the end of a transfer at once; one quiet for this long
  // after it has ended, and whose last answer was lost, is taken as done.
  static constexpr int64_t LastAnswerMs = 5000;
  // After a transfer ended by a fault, what the peer still sends is dropped until the line has
  // been quiet this long (or for DrainLimitMs at most); a protocol request meanwhile is answered
  // with the cancel again.
  static constexpr int64_t QuietMs = 1000;
  static constexpr int64_t DrainLimitMs = 10000;
  // A receiver's request this recent, read before a send started, is handed to the sender: a
  // receiver repeats its request within this long, so an older one may be from one that gave up.
  static constexpr int64_t RequestFreshMs = 10000;

  BinaryTransfer(TerminalState& st, std::unique_ptr<ChildProcess> child);
  // A transfer still running is stopped; the line returns to the terminal.
  ~BinaryTransfer() override;
  BinaryTransfer(const BinaryTransfer&) = delete;
  BinaryTransfer& operator=(const BinaryTransfer&) = delete;

  // Starts the child and takes the line; false (with the reason as the last message) when the
  // port is closed or the child does not start. knownSize is the file's size when sending.
  bool Start(const TransferCommand& command, int64_t knownSize);
  // Moves what can move now both ways, within PumpBudgetMs, and notices the end; true when
  // anything moved. Never waits.
  bool Pump();
  // Sends the protocol's cancel (the child does it when signalled; the relay makes sure the
  // peer sees CAN CAN) and stops the child.
  void Cancel();

  TransferState State() const { return state_; }
  bool Active() const { return state_ == TransferState::Running || state_ == TransferState::Cancelling; }
  TransferProgress Progress() const;
  // The child's last line on its error output (its progress or its reason for failing).
  std::string LastMessage() const;
  int ExitStatus() const { return exitStatus_; }
  // The relay has bytes for the child's input or for the device that did not fit yet.
  bool ChildInputWaiting() const { return !inputClosed_ && !draining_ && toChildAt_ < toChild_.size(); }
  // The child's output would be read now (the device keeps up), and its error output is open:
  // what a caller watches for readiness.
  bool OutputWanted() const { return Active() && !draining_ && !outputEnded_ && PortWaiting() < PortBound; }
  bool ErrorsOpen() const { return Active() && !errorsEnded_; }
  const ChildProcess* Child() const { return child_.get(); }

  bool Wants() const override;
  void Take(std::string_view bytes) override;

 private:
  bool FeedChild();
  bool ReadErrors();
  bool RelayOutput();
  void NoteErrorByte(char c);
  void NoteOutput(std::string_view bytes);
  void CheckEnd();
  void Finish(TransferState state);
  void LosePort();
  void GiveBackUnread();
  void Classify();
  void NoteData();
  void CheckLastAnswer();
  void StartDrain(TransferState end);
  void Drain();
  size_t PortWaiting() const;
  bool OverBudget() const;

  TerminalState& st_;
  std::unique_ptr<ChildProcess> child_;
  TransferState state_ = TransferState::Idle;
  bool pumping_ = false;
  bool outputEnded_ = false;
  bool errorsEnded_ = false;
  bool killed_ = false;
  bool inputClosed_ = false;
  bool cancelSeen_ = false;  // the child's output after the cancel held CAN CAN
  char lastOutput_ = 0;
  int exitStatus_ = -1;
  uint32_t startTick_ = 0;
  uint32_t pumpStart_ = 0;
  uint32_t endTick_ = 0;
  uint32_t cancelTick_ = 0;
  uint32_t exitTick_ = 0;
  bool exitSeen_ = false;
  int64_t knownSize_ = -1;
  bool sending_ = true;
  int64_t toPortCount_ = 0;
  int64_t fromPortCount_ = 0;
  int64_t parsedDone_ = -1;
  int64_t parsedTotal_ = -1;
  std::string toChild_;
  std::string recentToChild_;  // the last bytes the child's input took, for what it leaves unread
  size_t toChildAt_ = 0;
  std::vector<char> chunk_;
  std::optional<ProtocolWatch> watch_;
  std::string pending_;   // from the peer, waiting for the child's answer before it is theirs
  std::string afterEnd_;  // from the peer after the protocol's end: the screen's once it ends
  uint32_t dataTick_ = 0;
  bool dataSeen_ = false;
  uint32_t lineTick_ = 0;  // the last byte either way
  bool draining_ = false;
  TransferState drainEnd_ = TransferState::Failed;
  uint32_t drainTick_ = 0;
  uint32_t quietSince_ = 0;
  bool requestWhileDraining_ = false;
  uint32_t recancelTick_ = 0;
  int recancels_ = 0;
  std::string errorLine_;
  std::string lastLine_;
};

}  // namespace quorvel
