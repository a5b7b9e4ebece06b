// SPDX-License-Identifier: MIT
// A serial API for tests and benchmarks that records what crossed the line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/serial_router.h"
#include "os/system_clock.h"
#include "platform/serial_api.h"

namespace quorvel::test {

// The real serial API (the window's router: local and network ports), passing everything
// through and recording when each write went out and when each read brought data. Tests and
// benchmarks that must see what crossed the line use this one.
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
  bool KeepEvents = true;           // false: only Received grows (a long stream's benchmark)

  RecordingSerial() : real_(clock_) {}

  int CreateFile(const std::string& path) override { return real_.CreateFile(path); }
  StepState CreateFileStep(const std::string& path, int& h) override { return real_.CreateFileStep(path, h); }
  StepState SetCommStateStep(int h, const LineSettings& s) override { return real_.SetCommStateStep(h, s); }
  int StepDescriptor(int h, bool& forWrite) override { return real_.StepDescriptor(h, forWrite); }
  bool HoldsBytes(int h) override { return real_.HoldsBytes(h); }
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
  std::string FailureHint(uint32_t code) override { return real_.FailureHint(code); }
  bool IsPortGone(uint32_t code) override { return real_.IsPortGone(code); }
  std::string DevicePath(const std::string& name) override { return real_.DevicePath(name); }
  void SetCommBreak(int h) override { real_.SetCommBreak(h); }
  void ClearCommBreak(int h) override { real_.ClearCommBreak(h); }
  uint32_t OutputQueued(int h) override { return real_.OutputQueued(h); }
  bool EscapeCommFunction(int h, uint32_t function) override { return real_.EscapeCommFunction(h, function); }
  bool GetCommModemStatus(int h, uint32_t& status) override { return real_.GetCommModemStatus(h, status); }
  int PollDescriptor(int h) override { return real_.PollDescriptor(h); }

  // Everything received from event index `from` on.
  std::string ReceivedSince(size_t from) const;

 private:
  SystemClock clock_;
  SerialRouter real_;
};

}  // namespace quorvel::test
