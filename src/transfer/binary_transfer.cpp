// SPDX-License-Identifier: MIT
// Binary files to and from the peer by XMODEM, YMODEM or ZMODEM: lrzsz runs as a child process
// and this relay carries its bytes between its pipes and the open port.
#include "transfer/binary_transfer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

#include "serial/serial_port.h"
#include "serial/tx_unsent.h"

namespace quorvel {
namespace {

constexpr size_t ChunkSize = 16 * 1024;
constexpr size_t LineLimit = 200;
constexpr char Can = 0x18;
// What lrzsz sends to cancel: CANs for the protocol, then backspaces that erase them from a
// monitor's command line.
const std::string CancelSequence = std::string(10, Can) + std::string(10, '\b');
// A child that has ended but whose output stays open (something it started holds it) is taken
// as done after this long.
constexpr int64_t OutputAfterExitMs = 1000;
constexpr int RoundsPerPump = 64;
// What the peer sent after the protocol ended (a monitor's prompt) that the child left unread
// goes to the screen; more than this was binary the child never took, and is dropped.
constexpr size_t GiveBackLimit = 4096;

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool IsXmodem(TransferProtocol p) {
  return p == TransferProtocol::XmodemChecksum || p == TransferProtocol::XmodemCrc || p == TransferProtocol::Xmodem1K;
}

// The number after the first of the words in line, and the one after the next '/'.
bool NumbersAfter(std::string_view line, std::string_view words, int64_t& first, int64_t& second, bool& hasSecond) {
  const size_t at = line.find(words);
  if (at == std::string_view::npos) return false;
  size_t i = at + words.size();
  auto skipBlanks = [&] {
    while (i < line.size() && line[i] == ' ') ++i;
  };
  auto number = [&](int64_t& value) {
    skipBlanks();
    const auto [end, ec] = std::from_chars(line.data() + i, line.data() + line.size(), value);
    if (ec != std::errc() || value < 0) return false;
    i = static_cast<size_t>(end - line.data());
    return true;
  };
  if (!number(first)) return false;
  hasSecond = false;
  skipBlanks();
  if (i < line.size() && line[i] == '/') {
    ++i;
    hasSecond = number(second);
  }
  return true;
}

}  // namespace

std::string TransferProgram(const TransferRequest& request) {
  const bool send = request.Direction == TransferDirection::Send;
  if (IsXmodem(request.Protocol)) return send ? "sx" : "rx";
  if (request.Protocol == TransferProtocol::Ymodem) return send ? "sb" : "rb";
  return send ? "sz" : "rz";
}

// The file goes by its own name from its own folder, so no path of ours reaches the peer; "--"
// keeps a name that starts with '-' a name. Received names are the peer's: restricted mode keeps
// them inside the folder, and a file that exists already is kept, the new one renamed.
TransferCommand TransferCommandFor(const TransferRequest& request, const std::string& programPath) {
  TransferCommand command;
  std::vector<std::string>& a = command.Argv;
  a.push_back(programPath);
  const bool send = request.Direction == TransferDirection::Send;
  const TransferProtocol p = request.Protocol;
  if (send && (p == TransferProtocol::Xmodem1K || p == TransferProtocol::Ymodem)) a.push_back("-k");
  if (!send && (p == TransferProtocol::XmodemCrc || p == TransferProtocol::Xmodem1K)) a.push_back("-c");
  a.push_back("-vv");
  if (send || IsXmodem(p)) {
    // An XMODEM file to receive was named in a save dialog, which asked about overwriting.
    if (!send) a.push_back("-y");
    a.push_back("--");
    a.push_back(BaseName(request.Path));
    command.Folder = Folder(request.Path);
  } else {
    a.push_back("-R");
    a.push_back("-E");
    command.Folder = request.Path;
  }
  return command;
}

// "Bytes Sent:   1024/ 200000   BPS:..." (sz, sb), "Bytes received:  2048/ 200000 ..." (rz, rb),
// "Xmodem sectors/kbytes sent:  16/ 2k" (sx).
bool ParseProgressLine(std::string_view line, int64_t& done, int64_t& total) {
  int64_t a = 0, b = 0;
  bool hasSecond = false;
  for (std::string_view words : {std::string_view("Bytes Sent:"), std::string_view("Bytes received:")}) {
    if (NumbersAfter(line, words, a, b, hasSecond)) {
      done = a;
      total = hasSecond ? b : -1;
      return true;
    }
  }
  // A count of kilobytes beyond what 64 bits hold in bytes is no figure.
  if (NumbersAfter(line, "kbytes sent:", a, b, hasSecond) && hasSecond && b <= INT64_MAX / 1024) {
    done = b * 1024;
    total = -1;
    return true;
  }
  return false;
}

BinaryTransfer::BinaryTransfer(TerminalState& st, std::unique_ptr<ChildProcess> child)
    : st_(st), child_(std::move(child)), chunk_(ChunkSize) {}

BinaryTransfer::~BinaryTransfer() {
  if (Active() && child_) child_->Kill();
  if (st_.RxDivert == this) st_.RxDivert = nullptr;
}

bool BinaryTransfer::Start(const TransferCommand& command, int64_t knownSize) {
  if (state_ != TransferState::Idle || !child_) return false;
  if (!st_.Online) {
    lastLine_ = "not connected";
    return false;
  }
  if (st_.RxDivert != nullptr) {
    lastLine_ = "another transfer holds the line";
    return false;
  }
  if (!child_->Start(command.Argv, command.Folder)) {
    lastLine_ = command.Argv.empty() ? std::string() : BaseName(command.Argv[0]) + ": " + child_->StartError();
    state_ = TransferState::Failed;
    return false;
  }
  const std::string program = command.Argv.empty() ? std::string() : BaseName(command.Argv[0]);
  sending_ = program.starts_with("s");
  if (program.size() == 2 && (program[0] == 's' || program[0] == 'r')) {
    if (program[1] == 'x') watch_.emplace(WatchFamily::Xmodem, sending_);
    if (program[1] == 'b') watch_.emplace(WatchFamily::Ymodem, sending_);
    if (program[1] == 'z') watch_.emplace(WatchFamily::Zmodem, sending_);
  }
  knownSize_ = knownSize;
  startTick_ = GetTickCount(st_);
  state_ = TransferState::Running;
  st_.RxDivert = this;
  // The receiver's first request came before Start (and went to the screen): the sender gets
  // it, so the transfer begins now rather than at the receiver's next try.
  if (sending_ && watch_ && ElapsedSince(st_, st_.LastRxTick) < RequestFreshMs) {
    pending_ = TrailingRequest(watch_->Family(), st_.RxRecent);
    Classify();
    FeedChild();
  }
  st_.RxRecent.clear();
  return true;
}

// A child that has ended or closed its input takes nothing more: the bytes stay in the port
// until the line is the terminal's again.
bool BinaryTransfer::Wants() const {
  if (!Active() || state_ == TransferState::Cancelling || draining_) return true;
  if (inputClosed_ || exitSeen_ || outputEnded_) return false;
  if (pending_.size() >= ChildBound || afterEnd_.size() >= GiveBackLimit) return false;
  return toChild_.size() - toChildAt_ < ChildBound;
}

namespace {

// A receiver asking again (NAK, a run of 'C', a ZMODEM header) rather than a board's text.
bool LooksLikeRequest(std::string_view bytes) {
  if (bytes.find('\x15') != std::string_view::npos) return true;
  if (bytes.find("*\x18") != std::string_view::npos) return true;
  return !bytes.empty() && bytes.find_first_not_of('C') == std::string_view::npos;
}

}  // namespace

// Once cancelled, what the peer still sends is dropped: the child must not answer it. Bytes
// after the protocol's end are the board's own, kept for the screen.
void BinaryTransfer::Take(std::string_view bytes) {
  if (bytes.empty()) return;
  lineTick_ = GetTickCount(st_);
  if (draining_) {
    quietSince_ = lineTick_;
    if (LooksLikeRequest(bytes)) requestWhileDraining_ = true;
    return;
  }
  if (state_ != TransferState::Running) return;
  fromPortCount_ += static_cast<int64_t>(bytes.size());
  if (!watch_) {
    toChild_.append(bytes);
  } else {
    pending_.append(bytes);
    Classify();
  }
  FeedChild();
}

// Only while running: a cancelled child must not answer what the board sent before it.
void BinaryTransfer::Classify() {
  if (!watch_ || state_ != TransferState::Running) return;
  const size_t n = watch_->FromPeer(pending_);
  toChild_.append(pending_, 0, n);
  toChild_ += watch_->TakeSupplied();
  pending_.erase(0, n);
  if (watch_->Ended()) {
    afterEnd_ += pending_;
    pending_.clear();
  }
  NoteData();
}

void BinaryTransfer::NoteData() {
  if (dataSeen_ || !watch_ || !watch_->DataStarted()) return;
  dataSeen_ = true;
  dataTick_ = GetTickCount(st_);
}

bool BinaryTransfer::FeedChild() {
  bool moved = false;
  while (ChildInputWaiting()) {
    const long n = child_->WriteInput(toChild_.data() + toChildAt_, toChild_.size() - toChildAt_);
    if (n <= 0) {
      // A child that stopped reading gets nothing more; its exit tells the rest.
      if (n < 0) inputClosed_ = true;
      break;
    }
    recentToChild_.append(toChild_, toChildAt_, static_cast<size_t>(n));
    if (recentToChild_.size() > 2 * GiveBackLimit) recentToChild_.erase(0, recentToChild_.size() - GiveBackLimit);
    toChildAt_ += static_cast<size_t>(n);
    moved = true;
  }
  if (inputClosed_) return moved;
  if (toChildAt_ >= toChild_.size()) {
    toChild_.clear();
    toChildAt_ = 0;
  } else if (toChildAt_ > ChildBound) {
    toChild_.erase(0, toChildAt_);
    toChildAt_ = 0;
  }
  return moved;
}

// lrzsz rewrites its progress line after a CR: each finished line is read for its figures.
void BinaryTransfer::NoteErrorByte(char c) {
  if (c == '\r' || c == '\n') {
    if (errorLine_.empty()) return;
    int64_t done = 0, total = -1;
    if (ParseProgressLine(errorLine_, done, total)) {
      parsedDone_ = done;
      if (total >= 0) parsedTotal_ = total;
    }
    lastLine_.swap(errorLine_);
    errorLine_.clear();
    return;
  }
  const auto u = static_cast<unsigned char>(c);
  if (u < 0x20 || u == 0x7F || errorLine_.size() >= LineLimit) return;
  if (u == ' ' && errorLine_.empty()) return;
  errorLine_.push_back(c);
}

bool BinaryTransfer::ReadErrors() {
  bool moved = false;
  while (!errorsEnded_) {
    const long n = child_->ReadErrors(chunk_.data(), chunk_.size());
    if (n < 0) {
      errorsEnded_ = true;
      NoteErrorByte('\n');
    }
    if (n <= 0) break;
    moved = true;
    for (long i = 0; i < n; ++i) NoteErrorByte(chunk_[static_cast<size_t>(i)]);
    if (OverBudget()) break;
  }
  return moved;
}

bool BinaryTransfer::OverBudget() const { return ElapsedSince(st_, pumpStart_) >= PumpBudgetMs; }

size_t BinaryTransfer::PortWaiting() const { return st_.TxUnsent.Bytes.size() - st_.TxUnsent.Sent; }

void BinaryTransfer::NoteOutput(std::string_view bytes) {
  toPortCount_ += static_cast<int64_t>(bytes.size());
  if (state_ != TransferState::Cancelling || cancelSeen_) return;
  for (char c : bytes) {
    if (c == Can && lastOutput_ == Can) cancelSeen_ = true;
    lastOutput_ = c;
  }
}

// The child's output goes out through the transmit path, behind what waits there already; it
// is read only while the device keeps up, so a slow line holds the child back, not memory.
bool BinaryTransfer::RelayOutput() {
  bool moved = false;
  if (HasUnsent(st_) && !st_.WriteBusy) {
    const size_t before = PortWaiting();
    if (!SendUnsent(st_)) return moved;
    moved = PortWaiting() != before;
  }
  while (!outputEnded_ && !st_.WriteBusy && st_.Online && PortWaiting() < PortBound) {
    const long n = child_->ReadOutput(chunk_.data(), chunk_.size());
    if (n < 0) outputEnded_ = true;
    if (n <= 0) break;
    const std::string_view bytes(chunk_.data(), static_cast<size_t>(n));
    NoteOutput(bytes);
    moved = true;
    // Nothing the child says after the protocol's end reaches the board's shell.
    const size_t pass = watch_ ? watch_->FromChild(bytes) : bytes.size();
    if (watch_) {
      NoteData();
      if (!pending_.empty()) Classify();
    }
    if (pass > 0) lineTick_ = GetTickCount(st_);
    if ((pass > 0 && !WritePort(st_, bytes.substr(0, pass))) || OverBudget()) break;
  }
  return moved;
}

bool BinaryTransfer::Pump() {
  if (!Active() || pumping_) return false;
  pumping_ = true;
  struct Clear {
    bool& Flag;
    ~Clear() { Flag = false; }
  } clear{pumping_};
  pumpStart_ = GetTickCount(st_);
  bool movedAny = false;
  for (int round = 0; round < RoundsPerPump && st_.Online; ++round) {
    bool moved = FeedChild();
    moved = ReadErrors() || moved;
    moved = RelayOutput() || moved;
    movedAny = movedAny || moved;
    if (!moved || OverBudget()) break;
  }
  if (!st_.Online) {
    LosePort();
    return movedAny;
  }
  CheckLastAnswer();
  CheckEnd();
  return movedAny;
}

void BinaryTransfer::Cancel() {
  if (state_ != TransferState::Running || draining_) return;
  state_ = TransferState::Cancelling;
  cancelTick_ = GetTickCount(st_);
  toChild_.clear();
  toChildAt_ = 0;
  pending_.clear();
  child_->Interrupt();
}

// The peer's last answer (XMODEM's ACK of EOT, YMODEM's of the empty header, ZMODEM's "OO")
// never came, and the line has been quiet since the last byte left the device: the peer has
// ended, and the child gets the answer it would have had rather than waiting out its retries.
void BinaryTransfer::CheckLastAnswer() {
  if (!watch_ || !watch_->AwaitingLast() || state_ != TransferState::Running || HasUnsent(st_)) return;
  try {
    if (st_.Serial != nullptr && st_.Serial->OutputQueued(st_.PortHandle) > 0) {
      lineTick_ = GetTickCount(st_);
      return;
    }
  } catch (...) {}
  if (ElapsedSince(st_, lineTick_) < LastAnswerMs) return;
  toChild_ += watch_->GiveUpWaiting();
  Classify();
  FeedChild();
}

// Ended by a fault: the peer hears the cancel, after the rest of a block the child left cut so
// that it lands where a receiver reads it, unless the child's own output ended with one.
void BinaryTransfer::StartDrain(TransferState end) {
  draining_ = true;
  drainEnd_ = end;
  state_ = TransferState::Cancelling;
  drainTick_ = quietSince_ = recancelTick_ = GetTickCount(st_);
  toChild_.clear();
  toChildAt_ = 0;
  pending_.clear();
  afterEnd_.clear();
  const bool childCancelled = watch_ ? watch_->OutputEndsWithCancel() && watch_->BlockRemainder() == 0 : cancelSeen_;
  if (killed_ || !childCancelled) {
    const size_t rest = watch_ ? watch_->BlockRemainder() : 0;
    WritePort(st_, std::string(rest, Can) + CancelSequence);
  }
  Drain();
}

void BinaryTransfer::Drain() {
  if (requestWhileDraining_ && recancels_ < 10 && ElapsedSince(st_, recancelTick_) >= QuietMs && st_.Online) {
    WritePort(st_, CancelSequence);
    recancelTick_ = GetTickCount(st_);
    ++recancels_;
  }
  requestWhileDraining_ = false;
  if (ElapsedSince(st_, quietSince_) < QuietMs && ElapsedSince(st_, drainTick_) < DrainLimitMs) return;
  draining_ = false;
  Finish(drainEnd_);
}

void BinaryTransfer::CheckEnd() {
  if (!Active()) return;
  if (draining_) {
    Drain();
    return;
  }
  if (state_ == TransferState::Cancelling && !killed_ && ElapsedSince(st_, cancelTick_) > CancelGraceMs &&
      !child_->Exited(exitStatus_)) {
    child_->Kill();
    killed_ = true;
  }
  if (!exitSeen_ && child_->Exited(exitStatus_)) {
    exitSeen_ = true;
    exitTick_ = GetTickCount(st_);
  }
  if (!exitSeen_) return;
  // Its last words (the cancel, the end of the protocol) go out before the line is given back.
  if (!outputEnded_) RelayOutput();
  if (!outputEnded_ && ElapsedSince(st_, exitTick_) < OutputAfterExitMs) return;
  ReadErrors();
  if (!errorLine_.empty()) NoteErrorByte('\n');
  const bool cancelling = state_ == TransferState::Cancelling;
  if (watch_ && watch_->Ended()) {
    // What the peer sent after the protocol's end goes to the screen; what the child left unread
    // before it was the protocol's. A cancel this late has nothing left to stop.
    st_.RxCarry.insert(0, afterEnd_);
    Finish(exitStatus_ == 0 ? TransferState::Done : cancelling ? TransferState::Cancelled : TransferState::Failed);
    return;
  }
  if (cancelling) {
    // A child killed before it sent its cancel, or one that never does: the peer still hears it.
    StartDrain(TransferState::Cancelled);
    return;
  }
  if (exitStatus_ != 0) {
    StartDrain(TransferState::Failed);
    return;
  }
  GiveBackUnread();
  Finish(TransferState::Done);
}

// Bytes the child never read, in the order they came, go before anything read later.
void BinaryTransfer::GiveBackUnread() {
  const auto unread = static_cast<size_t>(std::max(0L, child_->InputUnread()));
  const size_t waiting = toChild_.size() - toChildAt_;
  if (unread > recentToChild_.size() || unread + waiting + pending_.size() > GiveBackLimit) return;
  std::string back = recentToChild_.substr(recentToChild_.size() - unread);
  back.append(toChild_, toChildAt_);
  back += pending_;
  st_.RxCarry.insert(0, back);
}

void BinaryTransfer::Finish(TransferState state) {
  state_ = state;
  endTick_ = GetTickCount(st_);
  toChild_.clear();
  toChildAt_ = 0;
  pending_.clear();
  afterEnd_.clear();
  draining_ = false;
  if (st_.RxDivert == this) st_.RxDivert = nullptr;
}

// The port went (its failure has been reported): the child has no one to talk to.
void BinaryTransfer::LosePort() {
  if (!Active()) return;
  child_->Kill();
  killed_ = true;
  Finish(TransferState::PortLost);
}

TransferProgress BinaryTransfer::Progress() const {
  TransferProgress p;
  p.Total = parsedTotal_ >= 0 ? parsedTotal_ : knownSize_;
  const int64_t relayed = sending_ ? toPortCount_ : fromPortCount_;
  p.Done = parsedDone_ >= 0 ? parsedDone_ : relayed;
  if (p.Total >= 0) p.Done = std::min(p.Done, p.Total);
  if (state_ == TransferState::Done && p.Total >= 0) p.Done = p.Total;
  const uint32_t until = Active() || state_ == TransferState::Idle ? GetTickCount(st_) : endTick_;
  p.TotalMs = state_ == TransferState::Idle ? 0 : until - startTick_;
  p.ElapsedMs = !watch_ ? p.TotalMs : dataSeen_ ? until - dataTick_ : 0;
  return p;
}

std::string BinaryTransfer::LastMessage() const { return errorLine_.empty() ? lastLine_ : errorLine_; }

}  // namespace quorvel
