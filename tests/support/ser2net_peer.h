// SPDX-License-Identifier: MIT
// A real ser2net for integration tests, started in a private folder and serving a pseudo-terminal
// whose other side the test drives: an RFC 2217 port, a raw TCP port, and a Telnet port that
// refuses the COM-PORT-OPTION.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace quorvel::test {

struct Ser2netOptions {
  // ser2net's buffer per direction; its default (64 bytes) makes each read small.
  size_t BufferSize = 0;
  // Records the break calls ser2net makes on the device (a pseudo-terminal has no break line).
  bool ProbeBreak = false;
};

class Ser2netPeer {
 public:
  explicit Ser2netPeer(const Ser2netOptions& options = {});
  ~Ser2netPeer();
  Ser2netPeer(const Ser2netPeer&) = delete;
  Ser2netPeer& operator=(const Ser2netPeer&) = delete;

  static bool Available();
  bool Ready() const { return ready_; }
  std::string Log() const;

  // PortSpecs without the speed: "rfc2217://127.0.0.1:PORT", "tcp://127.0.0.1:PORT".
  std::string Rfc2217Name() const { return "rfc2217://127.0.0.1:" + std::to_string(telnetPort_); }
  std::string RawName() const { return "tcp://127.0.0.1:" + std::to_string(rawPort_); }
  // The Telnet port without the COM-PORT-OPTION, named as an RFC 2217 port.
  std::string NoComPortName() const { return "rfc2217://127.0.0.1:" + std::to_string(plainPort_); }

  // The device's side: the pseudo-terminal's master.
  int Master() const { return master_; }
  void Send(const std::string& bytes) const;
  // Up to n bytes, or what came until `quietMs` passed without any.
  std::string Receive(size_t n, int quietMs = 2000) const;
  // The served device's line settings as ser2net left them.
  bool DeviceSpeed(uint32_t& baud, uint32_t& cflag) const;
  // "on"/"off" per break call ser2net made on the device, in order.
  std::string BreakCalls() const;

  void Stop();
  // Stopped, then started again on the same ports and device; true once it listens.
  bool Restart();

 private:
  void Start();

  std::string dir_;
  int master_ = -1;
  int slave_ = -1;  // held so the master never reads a hang-up while ser2net has the device closed
  std::string slavePath_;
  uint16_t telnetPort_ = 0, rawPort_ = 0, plainPort_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
  bool probeBreak_ = false;
};

// A TCP port on 127.0.0.1 that nothing listens on at the moment.
uint16_t FreeLoopbackPort();

}  // namespace quorvel::test
