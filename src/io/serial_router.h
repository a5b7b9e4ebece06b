// SPDX-License-Identifier: MIT
// The window's one serial API: network port names go to NetSerial, every other name to the
// system's local ports. Handles are the system's on both sides, so they never collide.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/net/net_serial.h"
#include "io/serial/system_serial.h"

namespace quorvel {

class SerialRouter final : public SerialApi {
 public:
  // The clock times the network's steps.
  explicit SerialRouter(Clock& clock) : net_(clock) {}

  int CreateFile(const std::string& path) override;
  StepState CreateFileStep(const std::string& path, int& handle) override;
  bool SetupComm(int handle, uint32_t inQueue, uint32_t outQueue) override;
  bool GetCommState(int handle, LineSettings& settings) override;
  bool BuildCommDCB(const std::string& text, LineSettings& settings) override;
  bool SetCommState(int handle, const LineSettings& settings) override;
  StepState SetCommStateStep(int handle, const LineSettings& settings) override;
  int StepDescriptor(int handle, bool& forWrite) override;
  bool SetCommTimeouts(int handle, const CommTimeouts& timeouts) override;
  bool ReadFile(int handle, uint8_t* buffer, uint32_t size, uint32_t& count) override;
  bool WriteFile(int handle, const uint8_t* bytes, uint32_t length, uint32_t& written) override;
  void CloseHandle(int handle) override;
  uint32_t GetLastError() override;
  std::string FormatMessage(uint32_t code) override;
  std::string FailureHint(uint32_t code) override;
  bool IsPortGone(uint32_t code) override;
  std::string DevicePath(const std::string& portName) override;
  void SetCommBreak(int handle) override;
  void ClearCommBreak(int handle) override;
  bool EscapeCommFunction(int handle, uint32_t function) override;
  bool GetCommModemStatus(int handle, uint32_t& status) override;
  uint32_t OutputQueued(int handle) override;
  int PollDescriptor(int handle) override;
  bool HoldsBytes(int handle) override;

 private:
  SerialApi& For(int handle);
  SerialApi& ForName(const std::string& path);

  NetSerial net_;
  std::unique_ptr<SerialApi> local_ = MakeLocalSerial();
  SerialApi* last_ = local_.get();  // the side whose call came last, for GetLastError
};

}  // namespace quorvel
