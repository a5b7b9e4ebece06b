// SPDX-License-Identifier: MIT
// The write path when the device takes only part of a write: order, the stall bound, pacing.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "serial/receive_pump.h"
#include "serial/serial_port.h"
#include "serial/tx_unsent.h"
#include "support/fakes.h"
#include "transfer/upload.h"

namespace quorvel {
namespace {

using Strings = std::vector<std::string>;

class WriteQueue : public ::testing::Test {
 protected:
  WriteQueue() {
    t.Dialogs.Answers = {std::string("ttyS0:9600")};
    ConnectOrDisconnect(t.St);
    EXPECT_TRUE(t.St.Online);
    t.Serial.Incoming.clear();
    t.St.LastRxTick = t.St.LastPassTick = t.Clock.Now - 5000;  // a quiet line, line mode
  }
  // The device takes at most this many bytes of each write from now on.
  void TakeAtMost(uint32_t n) {
    t.Serial.Accept = [n](uint32_t length) { return std::min(length, n); };
  }
  void TakeAll() { t.Serial.Accept = nullptr; }
  void Later(uint32_t ms) { t.Clock.Now += ms; }

  test::TestTerminal t;
};

// Random partial writes (none taken at times) under every writer, interleaved at random: the
// line carries exactly the bytes that were accepted, once each, in the order of acceptance.
TEST_F(WriteQueue, WhatTheLineCarriesIsWhatWasQueuedInOrder) {
  for (const uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    std::mt19937 rng(seed);
    t.Serial.Written.clear();
    t.Serial.Accept = [&rng](uint32_t length) {
      const uint32_t pick = rng() % 4;
      return pick == 0 ? 0u : pick == 1 ? length : std::min<uint32_t>(length, rng() % 17);
    };
    std::string accepted;
    int counter = 0;
    auto next = [&](size_t n) {
      std::string s;
      for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + (counter++ % 26));
      return s;
    };
    for (int step = 0; step < 2000; ++step) {
      switch (rng() % 4) {
        case 0: {  // an answer written at once, as the size reply is
          const std::string reply = next(1 + rng() % 12);
          if (WritePort(t.St, reply)) accepted += reply;
          break;
        }
        case 1:  // typed keys
          t.St.TxQueue += next(1 + rng() % 3);
          break;
        default: {  // a pump tick's transmit step
          const std::string queued = t.St.TxQueue;
          FlushTx(t.St);
          if (t.St.TxQueue.empty()) accepted += queued;
        }
      }
      Later(1 + rng() % 10);
      ASSERT_TRUE(t.St.Online) << seed;
      ASSERT_EQ(t.Serial.Written, accepted.substr(0, t.Serial.Written.size())) << seed << " step " << step;
    }
    TakeAll();
    const std::string queued = t.St.TxQueue;
    FlushTx(t.St);
    accepted += queued;
    EXPECT_FALSE(HasUnsent(t.St));
    EXPECT_TRUE(t.Serial.Written == accepted) << seed;
  }
  EXPECT_TRUE(t.Dialogs.Messages.empty());
}

// A device that takes nothing for the whole bound fails the write as any failed write does; one
// that takes a byte now and then never does.
TEST_F(WriteQueue, APeerThatTakesNothingFor30SecondsFailsTheWrite) {
  TakeAtMost(0);
  ASSERT_TRUE(WritePort(t.St, "stuck"));
  EXPECT_TRUE(HasUnsent(t.St));
  Later(WriteStallMs - 1);
  FlushTx(t.St);
  EXPECT_TRUE(t.St.Online);
  TakeAtMost(1);
  FlushTx(t.St);  // one byte taken: the bound starts again
  TakeAtMost(0);
  Later(WriteStallMs - 1);
  t.St.TxQueue = "k";
  FlushTx(t.St);
  EXPECT_TRUE(t.St.Online);
  EXPECT_TRUE(t.Dialogs.Messages.empty());
  Later(1);
  FlushTx(t.St);
  EXPECT_FALSE(t.St.Online);
  EXPECT_EQ(t.Dialogs.Messages,
            Strings{"Serial I/O error: WriteFile failed\r(" + std::to_string(ETIMEDOUT) + ")  Input/output error"});
  EXPECT_FALSE(HasUnsent(t.St));  // what never went (the k too) is let go with the connection
  EXPECT_EQ(t.Serial.Written, "s");
}

// While a line's unsent bytes wait, the pacer sends nothing; the line counts as sent when its
// last byte has gone, and the next one waits for quiet after that, however long the peer has
// been silent.
TEST_F(WriteQueue, TheNextLineWaitsForTheLastByteOfTheOneBefore) {
  StartUpload(t.St, "first line\rsecond\r");
  TakeAtMost(4);
  PacerTick(t.St);
  EXPECT_EQ(t.Serial.Written, "firs");
  EXPECT_EQ(t.St.UploadPos, 1);
  for (int i = 0; i < 3; ++i) {
    Later(10);
    TakeAtMost(0);
    PacerTick(t.St);
    EXPECT_EQ(t.Serial.Written, "firs");
  }
  TakeAll();
  FlushTx(t.St);
  EXPECT_EQ(t.Serial.Written, "first line\r");
  Later(10);
  PacerTick(t.St);  // the line is done now; the upload moves on
  EXPECT_EQ(t.St.UploadPos, 12);
  Later(10);
  PacerTick(t.St);
  EXPECT_EQ(t.Serial.Written, "first line\r") << "20 ms after the last byte went: the echo may still come";
  Later(11);
  PacerTick(t.St);
  EXPECT_EQ(t.Serial.Written, "first line\rsecond\r");
  EXPECT_EQ(t.St.UploadPos, 0) << "written whole: done in the same tick";
}

// A line longer than 64 KiB goes to the port a piece per tick, so that no tick copies more than
// that; the pieces follow each other without waiting for quiet, the next line waits as ever.
TEST_F(WriteQueue, AVeryLongLineGoesInPiecesOnFollowingTicks) {
  const std::string line(200000, 'L');
  StartUpload(t.St, line + "\rnext\r");
  std::vector<size_t> sizes;
  for (int i = 0; i < 5; ++i) {
    const size_t before = t.Serial.Written.size();
    PacerTick(t.St);
    sizes.push_back(t.Serial.Written.size() - before);
    t.St.LastRxTick = t.Clock.Now;  // the echo keeps coming
    Later(10);
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{65536, 65536, 65536, 200001 - 3 * 65536, 0}));
  EXPECT_TRUE(t.Serial.Written == line + "\r");
  Later(31);
  PacerTick(t.St);
  EXPECT_EQ(t.Serial.Written.substr(line.size() + 1), "next\r");
}

// Unsent bytes lost with the connection was not sent: the line goes again, whole, after a connect.
TEST_F(WriteQueue, ALineWhoseTailWasLostIsSentAgainAfterAConnect) {
  StartUpload(t.St, "10 PRINT\r20 END\r");
  TakeAtMost(3);
  PacerTick(t.St);
  ConnectOrDisconnect(t.St);  // disconnect during the stall
  EXPECT_FALSE(t.St.Online);
  EXPECT_FALSE(HasUnsent(t.St));
  PacerTick(t.St);
  EXPECT_EQ(t.St.UploadPos, 1);
  TakeAll();
  t.Dialogs.Answers = {std::string("ttyS0:9600")};
  ConnectOrDisconnect(t.St);
  Later(100);
  PacerTick(t.St);
  EXPECT_EQ(t.Serial.Written, "10 10 PRINT\r");
  EXPECT_EQ(t.St.UploadPos, 10);
}

// Cancelling during the stall stops the upload; what was handed to the port still goes, and a
// key typed afterwards follows it.
TEST_F(WriteQueue, CancelDuringAStallThenAKey) {
  StartUpload(t.St, "abcdef\rnext\r");
  TakeAtMost(2);
  PacerTick(t.St);
  CancelUpload(t.St);
  t.St.TxQueue = "k";
  TakeAtMost(0);
  PumpTick(t.St);
  TakeAll();
  PumpTick(t.St);
  Later(100);
  PacerTick(t.St);
  EXPECT_EQ(t.Serial.Written, "abcdef\rk");
  EXPECT_EQ(t.St.UploadPos, 0);
}

// A key's unsent bytes hold the pacer back as a line's would: an upload never jumps the queue.
TEST_F(WriteQueue, TheUploadWaitsBehindAnyUnsentBytes) {
  TakeAtMost(1);
  t.St.TxQueue = "key";
  FlushTx(t.St);
  StartUpload(t.St, "line\r");
  TakeAll();
  PacerTick(t.St);
  EXPECT_EQ(t.Serial.Written, "k");
  FlushTx(t.St);
  Later(10);
  PacerTick(t.St);
  EXPECT_EQ(t.Serial.Written, "key") << "quiet is counted from when the key's last byte went";
  Later(30);
  PacerTick(t.St);
  EXPECT_EQ(t.Serial.Written, "keyline\r");
}

// Character mode: a CR that went out late still holds the next byte back for 300 ms of quiet.
TEST_F(WriteQueue, ACrThatWentOutLateHoldsTheNextCharacter) {
  StartUpload(t.St, "\rA");
  t.St.LastPassTick = t.Clock.Now;
  TakeAtMost(0);
  PacerTick(t.St);
  EXPECT_TRUE(HasUnsent(t.St));
  Later(2000);
  t.St.LastPassTick = t.Clock.Now;
  TakeAll();
  FlushTx(t.St);
  PacerTick(t.St);
  EXPECT_EQ(t.Timer4.Value, 300);
  Later(299);
  PacerTick(t.St);
  EXPECT_EQ(t.Serial.Written, "\r");
  Later(1);
  t.St.LastPassTick = t.Clock.Now;
  PacerTick(t.St);
  EXPECT_EQ(t.Serial.Written, "\rA");
}

}  // namespace
}  // namespace quorvel
