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

#include "platform/clock.h"
#include "platform/posix_serial.h"
#include "serial/receive_pump.h"
#include "serial/serial_port.h"
#include "support/fakes.h"
#include "transfer/upload.h"

extern char** environ;

namespace quorvel {
namespace {

bool OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

std::vector<std::string> Split(const std::string& text, const std::string& sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = text.find(sep, from)) != std::string::npos; from = at + sep.size())
    parts.push_back(text.substr(from, at - from));
  parts.push_back(text.substr(from));
  return parts;
}

// bwbasic under socat in a private folder; the terminal's side of the line is Link().
class BasicPeer {
 public:
  BasicPeer() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-bwbasic.XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    dir_ = pattern;
    const std::string log = dir_ + "/socat.log";
    // The interpreter's side is a terminal with echo, as a board's console would be.
    std::vector<std::string> args = {"socat", "pty,raw,echo=0,mode=600,link=" + Link(),
                                     "EXEC:bwbasic,pty,setsid,ctty,echo=1,stderr"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawnp(&pid_, "socat", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 100 && pid_ > 0 && access(Link().c_str(), F_OK) != 0; ++i) usleep(50000);
  }
  ~BasicPeer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      int i = 0;
      while (waitpid(pid_, &status, WNOHANG) == 0 && ++i < 100) usleep(20000);
      if (i >= 100) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  bool Ready() const { return pid_ > 0 && access(Link().c_str(), F_OK) == 0; }
  std::string Link() const { return dir_ + "/peer"; }
  const std::string& Dir() const { return dir_; }
  std::string Log() const {
    std::ifstream in(dir_ + "/socat.log");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

// The real serial API, recording when each write went out and when each read brought data.
class RecordingSerial final : public SerialApi {
 public:
  struct Event {
    bool IsWrite;
    uint32_t Tick;
    std::string Bytes;
  };
  std::vector<Event> Events;

  int CreateFile(const std::string& path) override { return real_.CreateFile(path); }
  bool SetupComm(int h, uint32_t in, uint32_t out) override { return real_.SetupComm(h, in, out); }
  bool GetCommState(int h, LineSettings& s) override { return real_.GetCommState(h, s); }
  bool BuildCommDCB(const std::string& text, LineSettings& s) override { return real_.BuildCommDCB(text, s); }
  bool SetCommState(int h, const LineSettings& s) override { return real_.SetCommState(h, s); }
  bool SetCommTimeouts(int h, const CommTimeouts& t) override { return real_.SetCommTimeouts(h, t); }
  bool ReadFile(int h, uint8_t* buffer, uint32_t size, uint32_t& count) override {
    const bool ok = real_.ReadFile(h, buffer, size, count);
    if (ok && count > 0) Events.push_back({false, clock_.GetTickCount(), std::string(reinterpret_cast<char*>(buffer), count)});
    return ok;
  }
  bool WriteFile(int h, const uint8_t* bytes, uint32_t length, uint32_t& written) override {
    Events.push_back({true, clock_.GetTickCount(), std::string(reinterpret_cast<const char*>(bytes), length)});
    return real_.WriteFile(h, bytes, length, written);
  }
  void CloseHandle(int h) override { real_.CloseHandle(h); }
  uint32_t GetLastError() override { return real_.GetLastError(); }
  std::string FormatMessage(uint32_t code) override { return real_.FormatMessage(code); }
  void SetCommBreak(int h) override { real_.SetCommBreak(h); }
  void ClearCommBreak(int h) override { real_.ClearCommBreak(h); }

  // Everything received from event index `from` on.
  std::string ReceivedSince(size_t from) const {
    std::string all;
    for (size_t i = from; i < Events.size(); ++i)
      if (!Events[i].IsWrite) all += Events[i].Bytes;
    return all;
  }

 private:
  PosixSerial real_;
  SystemClock clock_;
};

// The program's lines as the file holds them (one per line, none empty).
std::vector<std::string> ProgramLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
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
        Timer3Timer(t.St);
        next3 = now + PumpInterval;
      }
      if (static_cast<int32_t>(now - next4) >= 0) {
        Timer4Timer(t.St);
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
    EXPECT_EQ(SpeedButton5Click(t.St), PanelAfter::Close);
    EXPECT_NE(t.St.UploadPos, 0);
    EXPECT_TRUE(RunUntil([&] { return t.St.UploadPos == 0; }, timeoutMs)) << "upload stuck at " << t.St.UploadPos;
    EXPECT_TRUE(RunUntilQuiet(300, 5000));
    return mark;
  }

  // Every line went out as one write, in order, and each only once the echo of the line before
  // had arrived and the line had then been quiet for more than 30 ms. Returns the smallest quiet.
  int64_t CheckPacing(size_t mark, const std::vector<std::string>& lines) {
    std::vector<size_t> writes;
    for (size_t i = mark; i < serial.Events.size(); ++i)
      if (serial.Events[i].IsWrite) writes.push_back(i);
    EXPECT_EQ(writes.size(), lines.size());
    int64_t minQuiet = INT64_MAX;
    for (size_t k = 0; k < std::min(writes.size(), lines.size()); ++k) {
      const auto& w = serial.Events[writes[k]];
      EXPECT_EQ(w.Bytes, lines[k] + "\r") << "write " << k;
      if (k == 0) continue;
      std::string echo;
      uint32_t lastRead = 0;
      for (size_t i = writes[k - 1] + 1; i < writes[k]; ++i) {
        echo += serial.Events[i].Bytes;
        lastRead = serial.Events[i].Tick;
      }
      EXPECT_NE(echo.find(lines[k - 1]), std::string::npos) << "line " << k << " sent before the echo of " << lines[k - 1];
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
  std::cout << "[ record   ] " << lines.size() << " lines in " << took << " ms, least quiet before a line "
            << minQuiet << " ms\n";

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
  EXPECT_TRUE(std::any_of(t.Commands.Lines.begin(), t.Commands.Lines.end(),
                          [](const std::string& l) { return l.find("PASS: <DLE>LINE 0 0 100 100") != std::string::npos; }));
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

  // The peer's terminal echoes what it received: each line once, in order, each then prompted.
  std::vector<std::string> echoed;
  for (std::string l : Split(serial.ReceivedSince(mark), "\r\n")) {
    while (l.rfind("bwBASIC: ", 0) == 0) l.erase(0, 9);
    if (!l.empty()) echoed.push_back(l);
  }
  EXPECT_EQ(echoed, lines);
  EXPECT_EQ(ListedLines(Command("LIST", 10000)), lines);
  std::cout << "[ record   ] 500 lines in " << took << " ms (" << took / 500 << " ms a line), least quiet before a line "
            << minQuiet << " ms\n";
  RecordProperty("upload_ms", static_cast<int>(took));
  RecordProperty("least_quiet_ms", static_cast<int>(minQuiet));
}

}  // namespace
}  // namespace quorvel
