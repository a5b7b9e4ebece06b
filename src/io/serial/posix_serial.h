// SPDX-License-Identifier: MIT
// The serial operations over POSIX termios (Linux): exclusive open, raw mode, custom speeds.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "io/serial/mode_text.h"
#include "platform/serial_api.h"

namespace quorvel {

// The modem-line levels a port is given for its settings: DTR, and RTS where it is not the
// driver's to handle (SetRts false leaves it alone).
struct ModemLevels {
  bool Dtr;
  bool SetRts;
  bool Rts;
  bool operator==(const ModemLevels&) const = default;
};
ModemLevels ModemLevelsFor(const LineSettings& settings);

// A handle is the file descriptor. Errors are errno values; the error text is strerror's.
class PosixSerial final : public SerialApi {
 public:
  // Lock files go to the first of lockDirs that takes one (UUCP style, LCK..ttyUSB0).
  explicit PosixSerial(std::vector<std::string> lockDirs = {"/run/lock", "/var/lock"});
  ~PosixSerial() override;

  // Also refuses (EBUSY) a device that is not a terminal, that another opener holds by flock
  // or by a live lock file, or that another process already has open (its pseudo-terminal
  // peer aside), so a second open fails even within this process and even for root. The
  // error text of such a refusal names the holder's pid and command.
  int CreateFile(const std::string& path) override;
  // The kernel's queues have fixed sizes; the sizes are recorded only.
  bool SetupComm(int handle, uint32_t inQueue, uint32_t outQueue) override;
  bool GetCommState(int handle, LineSettings& settings) override;
  bool BuildCommDCB(const std::string& text, LineSettings& settings) override;
  // Raw mode with the settings applied; fails when the device does not take them as asked
  // (speed, data bits, parity or stop bits read back different).
  bool SetCommState(int handle, const LineSettings& settings) override;
  // Reads never wait (non-blocking descriptor), so the time-outs are recorded only.
  bool SetCommTimeouts(int handle, const CommTimeouts& timeouts) override;
  // A hang-up (device gone, other side of a pseudo-terminal closed) is a failed read.
  bool ReadFile(int handle, uint8_t* buffer, uint32_t size, uint32_t& count) override;
  bool WriteFile(int handle, const uint8_t* bytes, uint32_t length, uint32_t& written) override;
  void CloseHandle(int handle) override;
  uint32_t GetLastError() override { return lastError_; }
  // strerror's text; empty for a code the system has no text for.
  std::string FormatMessage(uint32_t code) override;
  // For a refused open: the group that may use the device, or the ports plugged in now.
  std::string FailureHint(uint32_t code) override;
  // EIO, ENXIO, ENODEV, ENOENT, ESHUTDOWN: the device went away.
  bool IsPortGone(uint32_t code) override;
  // A bare name is under /dev/ (one path component, never "." or ".."); an absolute path is
  // the user's own choice and is taken as typed.
  std::string DevicePath(const std::string& portName) override;
  void SetCommBreak(int handle) override;
  void ClearCommBreak(int handle) override;
  // TIOCMBIS / TIOCMBIC on DTR or RTS; a pseudo-terminal refuses (ENOTTY or EINVAL).
  bool EscapeCommFunction(int handle, uint32_t function) override;
  // TIOCMGET's CTS, DSR, RI and CD; false where the device has no modem lines.
  bool GetCommModemStatus(int handle, uint32_t& status) override;
  // The driver's output queue, and one more while the transmitter is still busy where the
  // driver tells (a UART's shift register and FIFO are not in the queue).
  uint32_t OutputQueued(int handle) override;
  // The port's own descriptor.
  int PollDescriptor(int handle) override;

 private:
  struct Port {
    uint32_t InQueue = 0, OutQueue = 0;
    CommTimeouts Timeouts;
    std::string LockPath;  // empty when no lock folder took one
  };
  Port* Find(int handle);
  bool Fail(int error);

  std::map<int, Port> ports_;
  std::vector<std::string> lockDirs_;
  std::string holder_;  // who holds the port the last CreateFile was refused
  uint32_t lastError_ = 0;
  std::string lastPath_;  // of the last open, for its failure's hint
};

// Linux termios2 access, in a file of its own because <asm/termbits.h> clashes with <termios.h>.
// Both return false with errno set when the device refuses.
bool SetOtherSpeed(int fd, uint32_t baud);
bool GetLineSpeed(int fd, uint32_t& baud);

}  // namespace quorvel
