// SPDX-License-Identifier: MIT
// Network serial ports behind SerialApi: "tcp://HOST:PORT" carries the bytes as they are,
// "rfc2217://HOST:PORT" speaks Telnet with the COM-PORT-OPTION (RFC 2217), as ser2net serves.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/serial_api.h"

namespace quorvel {

struct NetPortName {
  bool Telnet = false;  // rfc2217:// rather than tcp://
  std::string Host;     // an IPv6 literal without its brackets
  std::string Port;     // digits, 1..65535
};

// The parts of "rfc2217://host:port" or "tcp://[v6]:port"; nothing when malformed.
std::optional<NetPortName> ParseNetworkPortName(const std::string& name);

// The resolver's error codes on POSIX systems, moved above errno's range so that both share
// GetLastError (winsock's lookup errors are WSA codes already).
inline constexpr uint32_t ResolverErrorBase = 0x10000;

// A handle is a descriptor of its own from the first step on (the socket's, once there is one),
// so it never equals an open local port's. The open runs in steps that never wait
// (CreateFileStep: the lookup, then the connect; SetCommStateStep: the negotiation), each given
// TimeoutMs by the clock. Reads and writes never wait: written output beyond what the socket
// takes stays in a bounded queue that every later call sends on (HoldsBytes says so).
class NetSerial final : public SerialApi {
 public:
  static constexpr uint32_t DefaultTimeoutMs = 5000;
  explicit NetSerial(Clock& clock, uint32_t timeoutMs = DefaultTimeoutMs);
  ~NetSerial() override;

  // The one-call forms run the steps and wait between them: for callers off the window's thread.
  int CreateFile(const std::string& name) override;
  // Fails with the resolver's or the connect's error, ETIMEDOUT when the network did not answer
  // in time; on the way the Telnet negotiation is opened.
  StepState CreateFileStep(const std::string& name, int& handle) override;
  bool SetupComm(int handle, uint32_t inQueue, uint32_t outQueue) override;
  bool GetCommState(int handle, LineSettings& settings) override;
  bool BuildCommDCB(const std::string& text, LineSettings& settings) override;
  bool SetCommState(int handle, const LineSettings& settings) override;
  // For rfc2217:// sends the settings and takes the server's answers: fails when it refuses the
  // COM-PORT-OPTION (EOPNOTSUPP), answers other values (EINVAL), stays silent (ETIMEDOUT),
  // floods (EPROTO) or closes (ECONNRESET).
  StepState SetCommStateStep(int handle, const LineSettings& settings) override;
  int StepDescriptor(int handle, bool& forWrite) override;
  bool SetCommTimeouts(int handle, const CommTimeouts& timeouts) override;
  // The server closing the connection is a failed read (ECONNRESET).
  bool ReadFile(int handle, uint8_t* buffer, uint32_t size, uint32_t& count) override;
  bool WriteFile(int handle, const uint8_t* bytes, uint32_t length, uint32_t& written) override;
  void CloseHandle(int handle) override;
  uint32_t GetLastError() override { return lastError_; }
  std::string FormatMessage(uint32_t code) override;
  // Which step of the last failure failed, in words.
  std::string FailureHint(uint32_t code) override;
  // A reset, closed, unreachable or timed-out connection.
  bool IsPortGone(uint32_t code) override;
  void SetCommBreak(int handle) override;
  void ClearCommBreak(int handle) override;
  // SET-CONTROL DTR or RTS on or off; false (EOPNOTSUPP) where the server does not speak the
  // COM-PORT-OPTION.
  bool EscapeCommFunction(int handle, uint32_t function) override;
  // What the server last said in NOTIFY-MODEMSTATE. The first call asks it to report every
  // line (SET-MODEMSTATE-MASK); false until it has reported, and always for tcp://.
  bool GetCommModemStatus(int handle, uint32_t& status) override;
  int PollDescriptor(int handle) override;
  bool HoldsBytes(int handle) override;

  bool Owns(int handle) const { return ports_.count(handle) != 0; }

 private:
  struct Port;
  Port* Find(int handle);
  bool Fail(uint32_t error, std::string hint = std::string());
  StepState FailOpening(int& handle, uint32_t error, std::string hint);
  static void DropSocket(Port& p);
  StepState GoOnOpening(Port& p, int& handle);
  StepState ConnectNext(Port& p, int& handle);
  bool Flush(Port& p);
  bool Receive(Port& p, uint8_t* buffer, uint32_t size, uint32_t& count);
  bool Control(int handle, uint8_t value);
  bool Elapsed(const Port& p) const;
  std::string Within() const;
  template <class Step>
  StepState WaitFor(int handle, Step&& step);

  Clock& clock_;
  uint32_t timeoutMs_;
  std::map<int, std::unique_ptr<Port>> ports_;
  uint32_t lastError_ = 0;
  std::string lastHint_;
};

}  // namespace quorvel
