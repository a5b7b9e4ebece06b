// SPDX-License-Identifier: MIT
// Upload to a real peer: bwbasic on a pseudo-terminal under socat, through the real serial layer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <regex>
#include <sstream>
#include <vector>

#include "io/serial/posix_serial.h"
#include "os/system_clock.h"
#include "platform/clock.h"
#include "serial/receive_pump.h"
#include "serial/serial_port.h"
#include "support/bwbasic_peer.h"
#include "support/fakes.h"
#include "transfer/upload.h"

namespace quorvel {
namespace {

using test::BasicPeer;
using test::OnPath;
using test::ProgramLines;
using test::RecordingSerial;

std::vector<std::string> Split(const std::string& text, const std::string& sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = text.find(sep, from)) != std::string::npos; from = at + sep.size())
    parts.push_back(text.substr(from, at - from));
  parts.push_back(text.substr(from));
  return parts;
}

// bwbasic lists "     10: PRINT ..."; back to the typed form "10 PRINT ...".
std::vector<std::string> ListedLines(const std::string& received) {
  static const std::regex listed(R"(^ *([0-9]+): (.*)$)");
  std::vector<std::string> lines;
  std::smatch m;
  for (const std::string& l : Split(received, "\r\n"))
    if (std::regex_match(l, m, listed)) lines.push_back(m[1].str() + " " + m[2].str());
  return lines;
}

class UploadToBwbasic : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("bwbasic") || !OnPath("socat"))
      GTEST_SKIP() << "bwbasic or socat is not on PATH (apt-get install bwbasic socat): no real peer to test with";
    peer_ = std::make_unique<BasicPeer>();
    ASSERT_TRUE(peer_->Ready()) << "socat did not start: " << peer_->Log();
    t.St.Serial = &serial;
    t.St.SysClock = &clock;
    t.St.LastRxTick = t.St.LastKeyTick = GetTickCount(t.St);
    // No escape sequence has passed for long: the pacer stays in line mode.
    t.St.LastPassTick = GetTickCount(t.St) - 100000;
    OpenPort(t.St, peer_->Link(), "baud=38400 parity=n data=8 stop=1");
    ASSERT_TRUE(t.St.Online) << (t.Dialogs.Messages.empty() ? "" : t.Dialogs.Messages.back());
    ASSERT_TRUE(RunUntilQuiet(300, 5000));  // the banner, if the peer was quick enough to send one
  }

  // The window's timers: the pump every 5 ms and the pacer at its current interval, restarted
  // when the interval changes, until done() holds or the time runs out.
  bool RunUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
    const uint32_t start = clock.GetTickCount();
    uint32_t next3 = start, next4 = start + static_cast<uint32_t>(t.Timer4.Value);
    int32_t interval4 = t.Timer4.Value;
    while (!done()) {
      const uint32_t now = clock.GetTickCount();
      if (now - start > timeoutMs) return false;
      if (static_cast<int32_t>(now - next3) >= 0) {
        PumpTick(t.St);
        next3 = now + PumpInterval;
      }
      if (static_cast<int32_t>(now - next4) >= 0) {
        PacerTick(t.St);
        next4 = now + static_cast<uint32_t>(t.Timer4.Value);
      }
      if (t.Timer4.Value != interval4) {
        interval4 = t.Timer4.Value;
        next4 = clock.GetTickCount() + static_cast<uint32_t>(interval4);
      }
      usleep(500);
    }
    return true;
  }
  bool RunUntilQuiet(uint32_t quietMs, uint32_t timeoutMs) {
    return RunUntil([&] { return ElapsedSince(t.St, t.St.LastRxTick) >= quietMs; }, timeoutMs);
  }
  // Types a command line and waits for the prompt that follows its output.
  std::string Command(const std::string& line, uint32_t timeoutMs) {
    const size_t mark = serial.Events.size();
    t.St.TxQueue += line + "\r";
    const bool prompted = RunUntil(
        [&] {
          const std::string got = serial.ReceivedSince(mark);
          return got.size() > line.size() + 2 && got.size() >= 9 && got.compare(got.size() - 9, 9, "bwBASIC: ") == 0 &&
                 ElapsedSince(t.St, t.St.LastRxTick) >= 200;
        },
        timeoutMs);
    EXPECT_TRUE(prompted) << line << " got no prompt; received: " << serial.ReceivedSince(mark);
    return serial.ReceivedSince(mark);
  }
  // Loads the file through the load command and runs the pacer until the upload has ended.
  size_t Upload(const std::string& path, uint32_t timeoutMs) {
    const size_t mark = serial.Events.size();
    t.Dialogs.Files.push_back(path);
    EXPECT_TRUE(UploadFile(t.St));
    EXPECT_NE(t.St.UploadPos, 0);
    EXPECT_TRUE(RunUntil([&] { return t.St.UploadPos == 0; }, timeoutMs)) << "upload stuck at " << t.St.UploadPos;
    EXPECT_TRUE(RunUntilQuiet(300, 5000));
    return mark;
  }

  // Every line went out as one write, once and in order, and each only after the line had been
  // quiet for more than 30 ms: what the pacer promises. (A loaded machine may deliver an echo late,
  // so the echo of one line need not have arrived before the next is sent.) Returns the smallest quiet.
  int64_t CheckPacing(size_t mark, const std::vector<std::string>& lines) {
    std::vector<size_t> writes;
    for (size_t i = mark; i < serial.Events.size(); ++i)
      if (serial.Events[i].IsWrite) writes.push_back(i);
    EXPECT_EQ(writes.size(), lines.size());
    int64_t minQuiet = INT64_MAX;
    for (size_t k = 0; k < std::min(writes.size(), lines.size()); ++k) {
      const auto& w = serial.Events[writes[k]];
      EXPECT_EQ(w.Bytes, lines[k] + "\r") << "write " << k;
      // The last bytes received before this write, however long ago.
      size_t read = writes[k];
      while (read > 0 && serial.Events[read - 1].IsWrite) --read;
      if (k == 0 || read == 0) continue;
      const uint32_t lastRead = serial.Events[read - 1].Tick;
      const int64_t quiet = static_cast<int64_t>(static_cast<uint32_t>(w.Tick - lastRead));
      EXPECT_GT(quiet, 30) << "line " << k;
      minQuiet = std::min(minQuiet, quiet);
    }
    return minQuiet;
  }

  SystemClock clock;
  RecordingSerial serial;
  test::TestTerminal t;
  std::unique_ptr<BasicPeer> peer_;
};

TEST_F(UploadToBwbasic, ExampleIsListedBackAndDrawsWhenRun) {
  const std::string example = std::string(QUORVEL_SOURCE_DIR) + "/examples/overlay.bas";
  const std::vector<std::string> lines = ProgramLines(example);
  ASSERT_GT(lines.size(), 10u);
  const uint32_t began = clock.GetTickCount();
  const size_t mark = Upload(example, 20000);
  const uint32_t took = clock.GetTickCount() - began;
  const int64_t minQuiet = CheckPacing(mark, lines);
  std::cout << "[ record   ] " << lines.size() << " lines in " << took << " ms, least quiet before a line " << minQuiet
            << " ms\n";

  EXPECT_EQ(ListedLines(Command("LIST", 10000)), lines);

  t.Commands.Lines.clear();
  const std::string run = Command("RUN", 20000);
  EXPECT_NE(run.find("Drawn: a line, a box, a circle and a wave."), std::string::npos) << run;
  // What the example draws: the green diagonal, the filled red box, the yellow circle's top,
  // the first and a later point of the cyan wave.
  EXPECT_EQ(t.OverlayPixel(50, 50), 0x00FF00u);
  EXPECT_EQ(t.OverlayPixel(200, 50), 0xFF0000u);
  bool circleTop = false;
  for (int y = 17; y <= 24; ++y) circleTop = circleTop || t.OverlayPixel(350, y) == 0xFFFF00u;
  EXPECT_TRUE(circleTop);
  EXPECT_EQ(t.OverlayPixel(0, 220), 0x00FFFFu);
  EXPECT_EQ(t.OverlayPixel(40, 177), 0x00FFFFu);
  EXPECT_EQ(t.OverlayPixel(600, 10), 0x000000u);  // and nothing where it draws nothing
  const auto passes = std::count_if(t.Commands.Lines.begin(), t.Commands.Lines.end(),
                                    [](const std::string& l) { return l.find("PASS: <DLE>") != std::string::npos; });
  EXPECT_EQ(passes, 13 + 160);  // 13 drawing commands and 160 points
  EXPECT_TRUE(std::any_of(t.Commands.Lines.begin(), t.Commands.Lines.end(), [](const std::string& l) {
    return l.find("PASS: <DLE>LINE 0 0 100 100") != std::string::npos;
  }));
  EXPECT_TRUE(std::none_of(t.Commands.Lines.begin(), t.Commands.Lines.end(),
                           [](const std::string& l) { return l.find("FAIL") != std::string::npos; }));
  EXPECT_TRUE(t.Dialogs.Messages.empty());
}

TEST_F(UploadToBwbasic, FiveHundredLinesArriveOnceAndInOrder) {
  std::vector<std::string> lines;
  std::string program;
  for (int n = 1; n <= 500; ++n) {
    lines.push_back(std::to_string(n * 10) + " PRINT \"LINE " + std::to_string(n) + std::string(n % 40, '*') + "\"");
    program += lines.back() + "\n";
  }
  const std::string path = peer_->Dir() + "/long.bas";
  std::ofstream(path, std::ios::binary) << program;
  const uint32_t began = clock.GetTickCount();
  const size_t mark = Upload(path, 50000);
  const uint32_t took = clock.GetTickCount() - began;
  const int64_t minQuiet = CheckPacing(mark, lines);

  // The peer's terminal echoes what it received: each line once, in order.
  std::vector<std::string> echoed;
  for (std::string l : Split(serial.ReceivedSince(mark), "\r\n")) {
    while (l.rfind("bwBASIC: ", 0) == 0) l.erase(0, 9);
    if (!l.empty()) echoed.push_back(l);
  }
  EXPECT_EQ(echoed, lines);
  EXPECT_EQ(ListedLines(Command("LIST", 10000)), lines);
  std::cout << "[ record   ] 500 lines in " << took << " ms (" << took / 500
            << " ms a line), least quiet before a line " << minQuiet << " ms\n";
  RecordProperty("upload_ms", static_cast<int>(took));
  RecordProperty("least_quiet_ms", static_cast<int>(minQuiet));
}

}  // namespace
}  // namespace quorvel
