// The window's one serial API: network port names go to NetSerial, every other name to
// PosixSerial. Handles are descriptors on both sides, so they never collide.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/net/net_serial.h"
#include "io/serial/posix_serial.h"

namespace quorvel {

class SerialRouter final : public SerialApi {
 public:
  int CreateFile(const std::string& path) override;
  bool SetupComm(int handle, uint32_t inQueue, uint32_t outQueue) override;
  bool GetCommState(int handle, LineSettings& settings) override;
  bool BuildCommDCB(const std::string& text, LineSettings& settings) override;
  // A network port that takes its settings is remembered for this run (see RecentNetworkPorts).
  bool SetCommState(int handle, const LineSettings& settings) override;
  bool SetCommTimeouts(int handle, const CommTimeouts& timeouts) override;
  bool ReadFile(int handle, uint8_t* buffer, uint32_t size, uint32_t& count) override;
  bool WriteFile(int handle, const uint8_t* bytes, uint32_t length, uint32_t& written) override;
  void CloseHandle(int handle) override;
  uint32_t GetLastError() override;
  std::string FormatMessage(uint32_t code) override;
  void SetCommBreak(int handle) override;
  void ClearCommBreak(int handle) override;
  uint32_t OutputQueued(int handle) override;
  int PollDescriptor(int handle) override;

  // Connect texts ("rfc2217://host:port:baud") of the network ports opened in this run, the
  // latest first; kept in memory only.
  const std::vector<std::string>& RecentNetworkPorts() const { return recent_; }

 private:
  SerialApi& For(int handle);
  void Remember(int handle, uint32_t baud);

  NetSerial net_;
  PosixSerial local_;
  SerialApi* last_ = &local_;                          // the side whose call came last, for GetLastError
  std::vector<std::pair<int, std::string>> netNames_;  // open network handles and their names
  std::vector<std::string> recent_;
};

}  // namespace quorvel
