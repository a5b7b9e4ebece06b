// SPDX-License-Identifier: MIT
// The serial operations the port logic is written against, one per step of opening, reading,
// writing and closing a port. Results and failure signals follow the steps' contract: a handle or
// InvalidPortHandle, true or false, and the last error code for a failed read or write.
// An implementation may also throw; the port logic reports that as an "exception".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

inline constexpr int InvalidPortHandle = -1;

// The schemes of a network port's name, "rfc2217://HOST:PORT" (Telnet with the COM-PORT-OPTION)
// and "tcp://HOST:PORT" (the bytes as they are); matched without regard to case.
inline constexpr std::string_view TelnetScheme = "rfc2217://";
inline constexpr std::string_view RawTcpScheme = "tcp://";

// True for a name in one of the network schemes (whether or not the rest is well formed).
inline bool IsNetworkPortName(std::string_view name) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const std::string_view scheme : {TelnetScheme, RawTcpScheme}) {
    if (name.size() < scheme.size()) continue;
    bool same = true;
    for (size_t i = 0; i < scheme.size() && same; ++i) same = lower(name[i]) == scheme[i];
    if (same) return true;
  }
  return false;
}

// The line settings of a port (the device control block).
struct LineSettings {
  uint32_t BaudRate = 9600;
  char Parity = 'n';             // n, e, o, m, s
  uint8_t DataBits = 8;          // 5..8
  uint8_t StopBits = 10;         // 10 = 1, 15 = 1.5, 20 = 2
  bool XonXoff = false;          // xon=on
  bool OutxCtsFlow = false;      // octs=on
  bool OutxDsrFlow = false;      // odsr=on
  bool DsrSensitivity = false;   // idsr=on
  bool Dtr = true;               // dtr=on/off (hs = handshake: hardware flow, treated as on)
  bool Rts = true;               // rts=on/off
  bool RtsFlow = false;          // rts=hs
  bool RtsToggle = false;        // rts=tg (raised while sending; held on where unsupported)
  bool DtrFlow = false;          // dtr=hs
  bool InfiniteTimeout = false;  // to=on
};

struct CommTimeouts {
  uint32_t ReadIntervalTimeout = 0;
  uint32_t ReadTotalTimeoutMultiplier = 0;
  uint32_t ReadTotalTimeoutConstant = 0;
  uint32_t WriteTotalTimeoutMultiplier = 0;
  uint32_t WriteTotalTimeoutConstant = 0;
};

// EscapeCommFunction's functions and GetCommModemStatus's bits, with the values Win32 gives
// them; the names are our own, since Win32's are macros that would clash in the adapter.
inline constexpr uint32_t CommSetRts = 3, CommClearRts = 4, CommSetDtr = 5, CommClearDtr = 6;
inline constexpr uint32_t ModemCtsOn = 0x10, ModemDsrOn = 0x20, ModemRingOn = 0x40, ModemRlsdOn = 0x80;

// Where a step that may wait on the port stands after a call that did not wait.
enum class StepState : uint8_t { Done, Failed, Waiting };

class SerialApi {
 public:
  virtual ~SerialApi() = default;
  // Opens the device read-write and exclusively; InvalidPortHandle (-1) on failure.
  virtual int CreateFile(const std::string& path) = 0;
  virtual bool SetupComm(int handle, uint32_t inQueue, uint32_t outQueue) = 0;
  virtual bool GetCommState(int handle, LineSettings& settings) = 0;
  // Applies a mode text ("baud=9600 parity=n data=8 stop=1") over settings; false if unusable.
  virtual bool BuildCommDCB(const std::string& text, LineSettings& settings) = 0;
  virtual bool SetCommState(int handle, const LineSettings& settings) = 0;
  virtual bool SetCommTimeouts(int handle, const CommTimeouts& timeouts) = 0;
  // Reads up to size bytes of what the driver holds, without waiting; count may be 0.
  virtual bool ReadFile(int handle, uint8_t* buffer, uint32_t size, uint32_t& count) = 0;
  // Takes what the device accepts now, without waiting: written may be below length, even 0.
  // False only on a real error (device gone, other side closed).
  virtual bool WriteFile(int handle, const uint8_t* bytes, uint32_t length, uint32_t& written) = 0;
  virtual void CloseHandle(int handle) = 0;
  virtual uint32_t GetLastError() = 0;
  // The system's text for an error code (untrimmed).
  virtual std::string FormatMessage(uint32_t code) = 0;
  virtual void SetCommBreak(int handle) = 0;
  virtual void ClearCommBreak(int handle) = 0;
  // Bytes the driver has taken that have not yet left on the line; 0 where it cannot tell.
  virtual uint32_t OutputQueued(int handle) {
    (void)handle;
    return 0;
  }
  // Raises or lowers DTR or RTS on an open port (one of the Comm* functions); false where the
  // port has no such line or refused, with GetLastError saying why. Never waits.
  virtual bool EscapeCommFunction(int handle, uint32_t function) {
    (void)handle;
    (void)function;
    return false;
  }
  // The input lines' levels as Modem* bits; false where the port cannot tell (a
  // pseudo-terminal has no modem lines, a network server that does not report them). Never waits.
  virtual bool GetCommModemStatus(int handle, uint32_t& status) {
    (void)handle;
    status = 0;
    return false;
  }
  // A descriptor that turns readable when the port has something to read, for a caller that
  // wants to watch the port instead of polling it; -1 when there is none.
  virtual int PollDescriptor(int handle) {
    (void)handle;
    return -1;
  }

  // The two steps that may wait on a network, taken in calls that never wait. The first
  // CreateFileStep gets handle InvalidPortHandle; while it answers Waiting the handle is set,
  // and each later call with it goes on, once StepDescriptor turns ready or some time has
  // passed. Failed: the handle is InvalidPortHandle again and GetLastError says why. The
  // handle of an opening under way is let go with CloseHandle. Ports whose steps never wait
  // take the one-call forms.
  virtual StepState CreateFileStep(const std::string& path, int& handle) {
    handle = CreateFile(path);
    return handle == InvalidPortHandle ? StepState::Failed : StepState::Done;
  }
  virtual StepState SetCommStateStep(int handle, const LineSettings& settings) {
    return SetCommState(handle, settings) ? StepState::Done : StepState::Failed;
  }
  // While a step waits: the descriptor whose readiness moves it on, for reading or (forWrite)
  // for writing; -1 when only time moves it.
  virtual int StepDescriptor(int handle, bool& forWrite) {
    (void)handle;
    forWrite = false;
    return -1;
  }

  // The port keeps bytes its descriptor does not announce: output it took but has not passed
  // to the line yet, or input it read off the line before ReadFile asked. Whoever reads and
  // writes the port must keep calling while this holds.
  virtual bool HoldsBytes(int handle) {
    (void)handle;
    return false;
  }

  // A line that says what a failure's code means for this port (which step of a network
  // connect failed, what to do about a refused device), or empty.
  virtual std::string FailureHint(uint32_t code) {
    (void)code;
    return std::string();
  }

  // Whether the code of the read or write that failed last means its port is gone (the device
  // unplugged or reset, the connection closed), not a fault of a working line (a stalled peer,
  // a refused setting).
  virtual bool IsPortGone(uint32_t code) {
    (void)code;
    return false;
  }

  // The path that opens a local port named as typed in a connect text (the system's rule for a
  // bare name, such as a folder of devices or a namespace prefix); empty for a name that may
  // not be opened.
  virtual std::string DevicePath(const std::string& portName) { return portName; }
};

}  // namespace quorvel
