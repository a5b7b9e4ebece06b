// SPDX-License-Identifier: MIT
// Win32Serial: the serial operations over CreateFileW, the device control block and overlapped
// ReadFile/WriteFile.
#include "io/serial/win32_serial.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "io/serial/mode_text.h"
#include "io/serial/win32_port_list.h"
#include "io/serial/win32_text.h"

// After the interface: SerialApi's CreateFile, FormatMessage and BuildCommDCB are macros here.
#include <windows.h>
#undef CreateFile
#undef FormatMessage
#undef BuildCommDCB

namespace quorvel {

namespace {

constexpr uint32_t ReadChunk = 4096;

int HandleNumber(HANDLE h) { return static_cast<int>(reinterpret_cast<intptr_t>(h)); }

char ParityOf(BYTE parity) {
  switch (parity) {
    case ODDPARITY: return 'o';
    case EVENPARITY: return 'e';
    case MARKPARITY: return 'm';
    case SPACEPARITY: return 's';
    default: return 'n';
  }
}

BYTE ParityCode(char parity) {
  switch (parity) {
    case 'o': return ODDPARITY;
    case 'e': return EVENPARITY;
    case 'm': return MARKPARITY;
    case 's': return SPACEPARITY;
    default: return NOPARITY;
  }
}

uint8_t StopBitsOf(BYTE stop) { return stop == ONE5STOPBITS ? 15 : stop == TWOSTOPBITS ? 20 : 10; }

BYTE StopCode(uint8_t stop) { return stop == 15 ? ONE5STOPBITS : stop == 20 ? TWOSTOPBITS : ONESTOPBIT; }

void Apply(const LineSettings& s, DCB& dcb) {
  dcb.BaudRate = s.BaudRate;
  dcb.ByteSize = s.DataBits;
  dcb.Parity = ParityCode(s.Parity);
  dcb.StopBits = StopCode(s.StopBits);
  dcb.fBinary = TRUE;
  dcb.fParity = s.Parity != 'n';
  dcb.fOutxCtsFlow = s.OutxCtsFlow || s.RtsFlow;
  dcb.fOutxDsrFlow = s.OutxDsrFlow;
  dcb.fDsrSensitivity = s.DsrSensitivity;
  dcb.fOutX = dcb.fInX = s.XonXoff;
  dcb.fDtrControl = s.DtrFlow ? DTR_CONTROL_HANDSHAKE : s.Dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
  dcb.fRtsControl = s.RtsFlow     ? RTS_CONTROL_HANDSHAKE
                    : s.RtsToggle ? RTS_CONTROL_TOGGLE
                    : s.Rts       ? RTS_CONTROL_ENABLE
                                  : RTS_CONTROL_DISABLE;
  // Every received byte reaches the terminal as it came (NULs too), and a framing or parity
  // error does not stop the reads until someone clears it.
  dcb.fNull = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fAbortOnError = FALSE;
}

}  // namespace

struct Win32Serial::Port {
  HANDLE Handle = INVALID_HANDLE_VALUE;
  DCB State{};
  bool StateRead = false;
  // The read in flight (reads under wine stay pending until bytes come) and what it brought
  // that the caller has not taken yet.
  OVERLAPPED ReadOv{};
  bool Reading = false;
  std::vector<uint8_t> ReadBuffer = std::vector<uint8_t>(ReadChunk);
  std::vector<uint8_t> Held;
  // The write the driver has not finished; its bytes must outlive the call.
  OVERLAPPED WriteOv{};
  bool Writing = false;
  std::vector<uint8_t> WriteBuffer;
};

std::wstring Win32DevicePath(const std::string& portName) {
  const std::wstring name = WideFromUtf8(portName);
  if (name.rfind(L"\\\\.\\", 0) == 0 || name.rfind(L"\\\\?\\", 0) == 0) return name;
  return L"\\\\.\\" + name;
}

bool Win32Serial::IsPortGone(uint32_t code) {
  // 433 is ERROR_NO_SUCH_DEVICE, which older headers lack.
  constexpr uint32_t NoSuchDevice = 433;
  switch (code) {
    case ERROR_BAD_COMMAND:        // a USB adapter pulled while open
    case ERROR_GEN_FAILURE:        // its driver failing what is asked of a removed device
    case ERROR_ACCESS_DENIED:      // the device object gone under the handle
    case ERROR_OPERATION_ABORTED:  // the driver cancelling the I/O at the removal
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_NOT_READY:
    case NoSuchDevice:
    case ERROR_BROKEN_PIPE: return true;  // the other side of a virtual or emulated line closed
    default: return false;
  }
}

std::string Win32Serial::DevicePath(const std::string& portName) {
  if (portName.rfind("\\\\.\\", 0) == 0) return portName;
  if (portName.empty() || portName.find_first_of("\\/:") != std::string::npos) return std::string();
  return "\\\\.\\" + portName;
}

Win32Serial::Win32Serial() = default;

Win32Serial::~Win32Serial() {
  while (!ports_.empty()) CloseHandle(ports_.begin()->first);
}

Win32Serial::Port* Win32Serial::Find(int handle) {
  const auto it = ports_.find(handle);
  return it == ports_.end() ? nullptr : it->second.get();
}

bool Win32Serial::Fail(uint32_t error) {
  lastError_ = error != 0 ? error : ERROR_GEN_FAILURE;
  return false;
}

int Win32Serial::CreateFile(const std::string& path) {
  lastPath_ = path;
  const HANDLE h = ::CreateFileW(Win32DevicePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Fail(::GetLastError());
    return InvalidPortHandle;
  }
  // A disk, a pipe or NUL opens too; none of them is given a byte meant for a line.
  DCB probe{};
  probe.DCBlength = sizeof probe;
  if (::GetFileType(h) != FILE_TYPE_CHAR || !::GetCommState(h, &probe)) {
    ::CloseHandle(h);
    Fail(ERROR_NOT_SUPPORTED);
    return InvalidPortHandle;
  }
  auto port = std::make_unique<Port>();
  port->Handle = h;
  port->ReadOv.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  port->WriteOv.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (port->ReadOv.hEvent == nullptr || port->WriteOv.hEvent == nullptr) {
    const DWORD error = ::GetLastError();
    if (port->ReadOv.hEvent != nullptr) ::CloseHandle(port->ReadOv.hEvent);
    if (port->WriteOv.hEvent != nullptr) ::CloseHandle(port->WriteOv.hEvent);
    ::CloseHandle(h);
    Fail(error);
    return InvalidPortHandle;
  }
  const int handle = HandleNumber(h);
  ports_[handle] = std::move(port);
  return handle;
}

bool Win32Serial::SetupComm(int handle, uint32_t inQueue, uint32_t outQueue) {
  Port* p = Find(handle);
  if (p == nullptr) return Fail(ERROR_INVALID_HANDLE);
  return ::SetupComm(p->Handle, inQueue, outQueue) || Fail(::GetLastError());
}

bool Win32Serial::GetCommState(int handle, LineSettings& settings) {
  Port* p = Find(handle);
  if (p == nullptr) return Fail(ERROR_INVALID_HANDLE);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(p->Handle, &dcb)) return Fail(::GetLastError());
  p->State = dcb;
  p->StateRead = true;
  LineSettings s = settings;
  s.BaudRate = dcb.BaudRate;
  s.DataBits = dcb.ByteSize;
  s.Parity = ParityOf(dcb.Parity);
  s.StopBits = StopBitsOf(dcb.StopBits);
  s.XonXoff = dcb.fOutX || dcb.fInX;
  s.OutxCtsFlow = dcb.fOutxCtsFlow;
  s.OutxDsrFlow = dcb.fOutxDsrFlow;
  s.DsrSensitivity = dcb.fDsrSensitivity;
  s.DtrFlow = dcb.fDtrControl == DTR_CONTROL_HANDSHAKE;
  s.Dtr = dcb.fDtrControl != DTR_CONTROL_DISABLE;
  s.RtsFlow = dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
  s.RtsToggle = dcb.fRtsControl == RTS_CONTROL_TOGGLE;
  s.Rts = dcb.fRtsControl != RTS_CONTROL_DISABLE;
  settings = s;
  return true;
}

bool Win32Serial::BuildCommDCB(const std::string& text, LineSettings& settings) {
  return ParseModeText(text, settings) || Fail(ERROR_INVALID_PARAMETER);
}

bool Win32Serial::SetCommState(int handle, const LineSettings& settings) {
  Port* p = Find(handle);
  if (p == nullptr) return Fail(ERROR_INVALID_HANDLE);
  DCB dcb = p->State;
  if (!p->StateRead) {
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(p->Handle, &dcb)) return Fail(::GetLastError());
  }
  Apply(settings, dcb);
  if (!::SetCommState(p->Handle, &dcb)) return Fail(::GetLastError());
  p->State = dcb;
  p->StateRead = true;
  return true;
}

bool Win32Serial::SetCommTimeouts(int handle, const CommTimeouts& timeouts) {
  (void)timeouts;
  Port* p = Find(handle);
  if (p == nullptr) return Fail(ERROR_INVALID_HANDLE);
  // MAXDWORD, 0, 0: a read returns at once with what is there; writes have no time-out.
  COMMTIMEOUTS t{MAXDWORD, 0, 0, 0, 0};
  return ::SetCommTimeouts(p->Handle, &t) || Fail(::GetLastError());
}

bool Win32Serial::ReadFile(int handle, uint8_t* buffer, uint32_t size, uint32_t& count) {
  count = 0;
  Port* p = Find(handle);
  if (p == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (p->Held.empty()) {
    if (!p->Reading) {
      ::ResetEvent(p->ReadOv.hEvent);
      if (!::ReadFile(p->Handle, p->ReadBuffer.data(), ReadChunk, nullptr, &p->ReadOv)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_IO_PENDING) return Fail(error);
      }
      p->Reading = true;
    }
    DWORD got = 0;
    if (!::GetOverlappedResult(p->Handle, &p->ReadOv, &got, FALSE)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_IO_INCOMPLETE) return true;  // nothing yet; the read stays in flight
      p->Reading = false;
      return Fail(error);
    }
    p->Reading = false;
    p->Held.assign(p->ReadBuffer.begin(), p->ReadBuffer.begin() + std::min<DWORD>(got, ReadChunk));
  }
  count = std::min<uint32_t>(size, static_cast<uint32_t>(p->Held.size()));
  if (count > 0) std::memcpy(buffer, p->Held.data(), count);
  p->Held.erase(p->Held.begin(), p->Held.begin() + count);
  return true;
}

bool Win32Serial::WriteFile(int handle, const uint8_t* bytes, uint32_t length, uint32_t& written) {
  written = 0;
  Port* p = Find(handle);
  if (p == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (p->Writing) {
    DWORD done = 0;
    if (!::GetOverlappedResult(p->Handle, &p->WriteOv, &done, FALSE)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_IO_INCOMPLETE) return true;  // the driver is still sending the last one
      p->Writing = false;
      return Fail(error);
    }
    p->Writing = false;
  }
  if (length == 0) return true;
  p->WriteBuffer.assign(bytes, bytes + length);
  ::ResetEvent(p->WriteOv.hEvent);
  if (!::WriteFile(p->Handle, p->WriteBuffer.data(), length, nullptr, &p->WriteOv)) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_IO_PENDING) return Fail(error);
  }
  // Taken: the driver owns the bytes now; a later call learns how the write ended.
  p->Writing = true;
  written = length;
  return true;
}

void Win32Serial::CloseHandle(int handle) {
  Port* p = Find(handle);
  if (p == nullptr) return;
  // What is in flight is aborted and waited for (at once), so the driver lets go of its buffers.
  ::PurgeComm(p->Handle, PURGE_RXABORT | PURGE_TXABORT | PURGE_RXCLEAR | PURGE_TXCLEAR);
  ::CancelIo(p->Handle);
  DWORD ignored = 0;
  if (p->Reading) ::GetOverlappedResult(p->Handle, &p->ReadOv, &ignored, TRUE);
  if (p->Writing) ::GetOverlappedResult(p->Handle, &p->WriteOv, &ignored, TRUE);
  ::CloseHandle(p->Handle);
  ::CloseHandle(p->ReadOv.hEvent);
  ::CloseHandle(p->WriteOv.hEvent);
  ports_.erase(handle);
}

std::string Win32Serial::FormatMessage(uint32_t code) {
  wchar_t text[512];
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                   static_cast<DWORD>(std::size(text)), nullptr);
  return n == 0 ? std::string() : Utf8FromWide(std::wstring(text, n));
}

std::string Win32Serial::FailureHint(uint32_t code) {
  if (code != lastError_ || lastPath_.empty()) return std::string();
  const std::string name = ComPortName(lastPath_);
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return PortsPresentHint();
  if (code == ERROR_ACCESS_DENIED) return name + " is in use by another program, or this user may not open it";
  if (code == ERROR_NOT_SUPPORTED) return name + " is not a serial port";
  return std::string();
}

void Win32Serial::SetCommBreak(int handle) {
  if (Port* p = Find(handle)) ::SetCommBreak(p->Handle);
}

void Win32Serial::ClearCommBreak(int handle) {
  if (Port* p = Find(handle)) ::ClearCommBreak(p->Handle);
}

bool Win32Serial::EscapeCommFunction(int handle, uint32_t function) {
  Port* p = Find(handle);
  if (p == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (function != CommSetDtr && function != CommClearDtr && function != CommSetRts && function != CommClearRts)
    return Fail(ERROR_INVALID_PARAMETER);
  return ::EscapeCommFunction(p->Handle, function) || Fail(::GetLastError());
}

bool Win32Serial::GetCommModemStatus(int handle, uint32_t& status) {
  status = 0;
  Port* p = Find(handle);
  if (p == nullptr) return Fail(ERROR_INVALID_HANDLE);
  DWORD lines = 0;
  if (!::GetCommModemStatus(p->Handle, &lines)) return Fail(::GetLastError());
  status = lines & (ModemCtsOn | ModemDsrOn | ModemRingOn | ModemRlsdOn);
  return true;
}

uint32_t Win32Serial::OutputQueued(int handle) {
  Port* p = Find(handle);
  if (p == nullptr) return 0;
  DWORD errors = 0;
  COMSTAT status{};
  const uint32_t queued = ::ClearCommError(p->Handle, &errors, &status) ? status.cbOutQue : 0;
  // A driver that counts its pending write says so; one that does not (wine's) still has it.
  const bool unfinished = p->Writing && !HasOverlappedIoCompleted(&p->WriteOv);
  return unfinished && queued == 0 ? static_cast<uint32_t>(p->WriteBuffer.size()) : queued;
}

bool Win32Serial::HoldsBytes(int handle) {
  Port* p = Find(handle);
  return p != nullptr && (!p->Held.empty() || (p->Writing && !HasOverlappedIoCompleted(&p->WriteOv)));
}

}  // namespace quorvel
