// SPDX-License-Identifier: MIT
// The serial operations over the Win32 communications calls, for COMn ports.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/serial_api.h"

namespace quorvel {

// Opens a port name ("COM3", "\\.\COM12") with the "\\.\" prefix, so COM10 and above open too.
std::wstring Win32DevicePath(const std::string& portName);

// A handle is the Win32 handle's value (kernel handles fit in 32 bits, and the sockets of a
// network port are kernel handles too, so the two never collide). Errors are Win32 codes; the
// error text is the system's, in UTF-8. Reads and writes are overlapped, so neither waits: a
// write the driver has not finished is held until it has, and the next one waits for it.
class Win32Serial final : public SerialApi {
 public:
  Win32Serial();
  ~Win32Serial() override;
  Win32Serial(const Win32Serial&) = delete;
  Win32Serial& operator=(const Win32Serial&) = delete;

  // Exclusive (share mode 0). Also refuses (ERROR_NOT_SUPPORTED) a device that is no serial port.
  int CreateFile(const std::string& path) override;
  bool SetupComm(int handle, uint32_t inQueue, uint32_t outQueue) override;
  bool GetCommState(int handle, LineSettings& settings) override;
  // Quorvel's own parser: the system's refuses handshake DTR and RTS and toggled RTS.
  bool BuildCommDCB(const std::string& text, LineSettings& settings) override;
  // The device control block last read, with the settings over it: binary, NUL bytes kept, no
  // abort on a line error.
  bool SetCommState(int handle, const LineSettings& settings) override;
  // Reads return at once with what the driver holds, whatever is asked: the pump polls.
  bool SetCommTimeouts(int handle, const CommTimeouts& timeouts) override;
  bool ReadFile(int handle, uint8_t* buffer, uint32_t size, uint32_t& count) override;
  bool WriteFile(int handle, const uint8_t* bytes, uint32_t length, uint32_t& written) override;
  void CloseHandle(int handle) override;
  uint32_t GetLastError() override { return lastError_; }
  std::string FormatMessage(uint32_t code) override;
  // For a refused open: the ports there are now, who may hold the port, a device that is no port.
  std::string FailureHint(uint32_t code) override;
  void SetCommBreak(int handle) override;
  void ClearCommBreak(int handle) override;
  // The system's EscapeCommFunction and GetCommModemStatus, whose numbers these share.
  bool EscapeCommFunction(int handle, uint32_t function) override;
  bool GetCommModemStatus(int handle, uint32_t& status) override;
  // The driver's output queue, or the write it has not finished when it says less.
  uint32_t OutputQueued(int handle) override;
  bool HoldsBytes(int handle) override;
  // A failed read's or write's code that means the device is gone (unplugged, its driver
  // removed, the other side of the line closed), not a fault of a working line.
  bool IsPortGone(uint32_t code) override;
  // "\\.\" and the name; a name given with that prefix as it is; empty for a file path, which no
  // port has.
  std::string DevicePath(const std::string& portName) override;

  struct Port;

 private:
  Port* Find(int handle);
  bool Fail(uint32_t error);

  std::map<int, std::unique_ptr<Port>> ports_;
  uint32_t lastError_ = 0;
  std::string lastPath_;  // of the last open, for its failure's hint
};

}  // namespace quorvel
