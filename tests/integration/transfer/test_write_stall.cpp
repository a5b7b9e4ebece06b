// SPDX-License-Identifier: MIT
// Long writes to real pseudo-terminal peers that echo, or stop reading for a while.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "io/serial/posix_serial.h"
#include "serial/receive_pump.h"
#include "serial/serial_port.h"
#include "serial/tx_unsent.h"
#include "support/fakes.h"
#include "support/pty_pair.h"
#include "transfer/upload.h"

namespace quorvel {
namespace {

using Clock = std::chrono::steady_clock;

// The test plays the peer on the master side: it records what it reads and, when echoing,
// writes it back with blocking writes, as a console with echo does. Until Resume() it reads
// nothing.
class Peer {
 public:
  explicit Peer(bool echo) : echo_(echo) {
    if (pty_.Path.empty()) return;
    Path = pty_.Path;
    thread_ = std::thread([this] { Run(); });
  }
  ~Peer() {
    stop_ = true;
    reading_ = true;
    if (thread_.joinable()) thread_.join();
  }
  void Pause() { reading_ = false; }
  void Resume() { reading_ = true; }
  std::string Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  std::string Path;

 private:
  void Run() {
    char buf[4096];
    while (!stop_) {
      pollfd p{pty_.Master, POLLIN, 0};
      if (!reading_ || ::poll(&p, 1, 20) <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const ssize_t n = ::read(pty_.Master, buf, sizeof buf);
      if (n <= 0) continue;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(buf, static_cast<size_t>(n));
      }
      for (ssize_t done = 0; echo_ && done < n && !stop_;) {
        const ssize_t w = ::write(pty_.Master, buf + done, static_cast<size_t>(n - done));
        if (w > 0) done += w;
      }
    }
  }
  test::PtyPair pty_;
  bool echo_;
  std::atomic<bool> stop_{false}, reading_{true};
  std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};

// Printable text with running numbers, so a loss, repeat or reorder shows.
std::string NumberedText(size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) text += "<" + std::to_string(i) + ">";
  text.resize(bytes);
  return text;
}

// A terminal on the real port, driven tick by tick; its clock follows real time.
struct Terminal {
  PosixSerial Api;
  test::TestTerminal T;
  explicit Terminal(const std::string& path) {
    T.St.Serial = &Api;
    T.Dialogs.Answers = {path + ":115200"};
    ConnectOrDisconnect(T.St);
    T.St.LogFile = T.Files.Create("rx.log");
    T.St.Logging = true;
  }
  void Tick() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
    T.Clock.Now = base_ + static_cast<uint32_t>(ms);
    PumpTick(T.St);
    PacerTick(T.St);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  std::string Log() {
    if (T.St.LogFile) T.St.LogFile->Close();
    return T.Files.Disk["rx.log"];
  }

 private:
  Clock::time_point start_ = Clock::now();
  uint32_t base_ = T.Clock.Now;
};

// The write that deadlocked: one line far beyond what a pseudo-terminal buffers, to a peer that
// echoes it. Reading goes on while the line goes out, so the peer drains and the upload ends.
TEST(WriteStall, AnEchoingPeerTakesA200000ByteLineWhole) {
  Peer peer(true);
  ASSERT_FALSE(peer.Path.empty());
  Terminal term(peer.Path);
  ASSERT_TRUE(term.T.St.Online);
  const std::string line = NumberedText(200000);
  StartUpload(term.T.St, line + "\r\n");
  const std::string expected = line + "\r";
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  while (
      Clock::now() < deadline && term.T.St.Online &&
      (term.T.St.UploadPos != 0 || HasUnsent(term.T.St) || term.T.Files.Disk["rx.log"].size() + 128 < expected.size()))
    term.Tick();
  for (int i = 0; i < 50; ++i) term.Tick();  // the last of the echo
  EXPECT_TRUE(term.T.Dialogs.Messages.empty()) << term.T.Dialogs.Messages.front();
  EXPECT_EQ(term.T.St.UploadPos, 0);
  const std::string received = peer.Received();
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected) << "every byte once, in order";
  const std::string log = term.Log();
  EXPECT_EQ(log.size(), expected.size());
  EXPECT_TRUE(log == expected) << "and its echo shown whole";
}

// A peer that stops reading for 5 s: nothing waits for it. The upload is cancelled meanwhile, a
// key is typed; once the peer reads again it gets what was handed to the port, then the key.
TEST(WriteStall, APeerThatStopsReadingGetsEverythingInOrderOnceItResumes) {
  Peer peer(false);
  ASSERT_FALSE(peer.Path.empty());
  peer.Pause();
  Terminal term(peer.Path);
  ASSERT_TRUE(term.T.St.Online);
  std::string text;
  while (text.size() < 300000) text += "10 PRINT \"" + NumberedText(60) + "\"\r";
  StartUpload(term.T.St, text);
  const auto resumeAt = Clock::now() + std::chrono::seconds(5);
  bool typed = false;
  while (Clock::now() < resumeAt) {
    if (!typed && HasUnsent(term.T.St)) {
      CancelUpload(term.T.St);
      term.T.St.TxQueue += "k";
      typed = true;
    }
    term.Tick();
  }
  ASSERT_TRUE(typed) << "the port never had to hold bytes back";
  EXPECT_TRUE(term.T.St.Online);
  EXPECT_TRUE(HasUnsent(term.T.St));
  peer.Resume();
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline && (HasUnsent(term.T.St) || peer.Received().find('k') == std::string::npos))
    term.Tick();
  const std::string received = peer.Received();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back(), 'k');
  EXPECT_TRUE(text.compare(0, received.size() - 1, received, 0, received.size() - 1) == 0)
      << "the upload's bytes, in order, then the key";
  EXPECT_EQ(received[received.size() - 2], '\r') << "the line in flight went out whole";
  EXPECT_TRUE(term.T.Dialogs.Messages.empty());
}

}  // namespace
}  // namespace quorvel
