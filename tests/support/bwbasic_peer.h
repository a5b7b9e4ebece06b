// A real peer for integration tests: bwbasic under socat on a pseudo-terminal, and a serial API
// that records what crossed the line.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "io/serial/posix_serial.h"
#include "os/system_clock.h"
#include "platform/clock.h"

namespace quorvel::test {

// True when an executable of that name is on PATH.
bool OnPath(const std::string& name);

std::string ReadAll(const std::string& path);

// A program's lines as the file holds them (one per line, none empty).
std::vector<std::string> ProgramLines(const std::string& path);

// bwbasic under socat in a private folder. Its side is a terminal with echo, as a board's
// console would be; the terminal's side of the line is Link().
class BasicPeer {
 public:
  explicit BasicPeer(const std::string& folderPrefix = "quorvel-bwbasic");
  ~BasicPeer();
  BasicPeer(const BasicPeer&) = delete;
  BasicPeer& operator=(const BasicPeer&) = delete;

  bool Ready() const;
  std::string Link() const { return dir_ + "/peer"; }
  const std::string& Dir() const { return dir_; }
  std::string Log() const { return ReadAll(dir_ + "/socat.log"); }

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

// The real serial API, passing everything through and recording when each write went out and
// when each read brought data.
class RecordingSerial final : public SerialApi {
 public:
  struct Event {
    bool IsWrite;
    uint32_t Tick;
    std::string Bytes;
  };
  std::vector<Event> Events;
  std::string Received;             // every byte read, in order
  std::vector<std::string> Writes;  // the bytes each write got taken

  int CreateFile(const std::string& path) override { return real_.CreateFile(path); }
  bool SetupComm(int h, uint32_t in, uint32_t out) override { return real_.SetupComm(h, in, out); }
  bool GetCommState(int h, LineSettings& s) override { return real_.GetCommState(h, s); }
  bool BuildCommDCB(const std::string& text, LineSettings& s) override { return real_.BuildCommDCB(text, s); }
  bool SetCommState(int h, const LineSettings& s) override { return real_.SetCommState(h, s); }
  bool SetCommTimeouts(int h, const CommTimeouts& t) override { return real_.SetCommTimeouts(h, t); }
  bool ReadFile(int h, uint8_t* buffer, uint32_t size, uint32_t& count) override;
  bool WriteFile(int h, const uint8_t* bytes, uint32_t length, uint32_t& written) override;
  void CloseHandle(int h) override { real_.CloseHandle(h); }
  uint32_t GetLastError() override { return real_.GetLastError(); }
  std::string FormatMessage(uint32_t code) override { return real_.FormatMessage(code); }
  void SetCommBreak(int h) override { real_.SetCommBreak(h); }
  void ClearCommBreak(int h) override { real_.ClearCommBreak(h); }
  int PollDescriptor(int h) override { return real_.PollDescriptor(h); }

  // Everything received from event index `from` on.
  std::string ReceivedSince(size_t from) const;

 private:
  PosixSerial real_;
  SystemClock clock_;
};

}  // namespace quorvel::test
