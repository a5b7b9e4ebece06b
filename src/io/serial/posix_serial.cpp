// SPDX-License-Identifier: MIT
// PosixSerial: the serial operations over termios.
#include "io/serial/posix_serial.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "io/serial/port_lock.h"

namespace quorvel {

namespace {

struct SpeedEntry {
  uint32_t Baud;
  speed_t Code;
};

const SpeedEntry StandardSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

std::optional<speed_t> StandardCode(uint32_t baud) {
  for (const SpeedEntry& e : StandardSpeeds)
    if (e.Baud == baud) return e.Code;
  return std::nullopt;
}

uint32_t StandardBaud(speed_t code) {
  for (const SpeedEntry& e : StandardSpeeds)
    if (e.Code == code) return e.Baud;
  return 0;
}

tcflag_t SizeFlag(uint8_t dataBits) {
  switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

uint8_t DataBitsOf(tcflag_t cflag) {
  switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
  }
}

// Mark and space parity are CMSPAR: PARODD then selects mark.
tcflag_t ParityFlags(char parity) {
  switch (parity) {
    case 'e': return PARENB;
    case 'o': return PARENB | PARODD;
    case 'm': return PARENB | PARODD | CMSPAR;
    case 's': return PARENB | CMSPAR;
    default: return 0;
  }
}

char ParityOf(tcflag_t cflag) {
  if ((cflag & PARENB) == 0) return 'n';
  const bool odd = (cflag & PARODD) != 0;
  if (cflag & CMSPAR) return odd ? 'm' : 's';
  return odd ? 'o' : 'e';
}

// The combinations a UART can frame: 1.5 stop bits only with 5 data bits, 2 only with more.
bool Frameable(const LineSettings& s) {
  if (s.BaudRate == 0 || s.DataBits < 5 || s.DataBits > 8) return false;
  if (ParityFlags(s.Parity) == 0 && s.Parity != 'n') return false;
  if (s.StopBits == 10) return true;
  if (s.StopBits == 15) return s.DataBits == 5;
  if (s.StopBits == 20) return s.DataBits != 5;
  return false;
}

const tcflag_t FramingMask = static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);

// tcsetattr succeeds when any part was taken, so what matters is read back. A speed counts as
// taken within 2 %, the tolerance of a UART, since a driver may report the rate it achieved.
bool TakenAsAsked(int fd, tcflag_t framing, uint32_t baud) {
  termios back{};
  if (tcgetattr(fd, &back) != 0) return false;
  tcflag_t got = back.c_cflag & FramingMask;
  if ((framing & PARENB) == 0) got &= ~static_cast<tcflag_t>(PARODD | CMSPAR);
  uint32_t actual = 0;
  if (!GetLineSpeed(fd, actual)) actual = StandardBaud(cfgetospeed(&back));
  const uint64_t diff = actual > baud ? actual - baud : baud - actual;
  if (got != framing || diff * 50 > baud) {
    errno = EINVAL;
    return false;
  }
  return true;
}

// DTR and RTS levels; pseudo-terminals have no modem lines, so faults are not failures.
void SetModemLines(int fd, const LineSettings& s) {
  const ModemLevels levels = ModemLevelsFor(s);
  const int dtr = TIOCM_DTR, rts = TIOCM_RTS;
  ioctl(fd, levels.Dtr ? TIOCMBIS : TIOCMBIC, &dtr);
  if (levels.SetRts) ioctl(fd, levels.Rts ? TIOCMBIS : TIOCMBIC, &rts);
}

// A pseudo-terminal master is never a serial line: /dev/ptmx hands out a fresh pair that no
// peer is attached to. The multiplexer is 5:2 however it is reached, legacy BSD masters are
// major 2, and any other master still answers TIOCGPTN, which a slave refuses.
bool IsPtyMaster(int fd) {
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && (info.st_rdev == makedev(5, 2) || major(info.st_rdev) == 2))
    return true;
  unsigned int number = 0;
  return ioctl(fd, TIOCGPTN, &number) == 0;
}

}  // namespace

ModemLevels ModemLevelsFor(const LineSettings& s) {
  // Handshake DTR is raised and stays so; handshake RTS is the driver's (CRTSCTS), so it is left
  // alone; toggled RTS cannot follow the sending here and is held raised.
  return ModemLevels{s.Dtr || s.DtrFlow, !s.RtsFlow, s.Rts || s.RtsToggle};
}

PosixSerial::~PosixSerial() {
  while (!ports_.empty()) CloseHandle(ports_.begin()->first);
}

PosixSerial::Port* PosixSerial::Find(int handle) {
  const auto it = ports_.find(handle);
  return it == ports_.end() ? nullptr : &it->second;
}

PosixSerial::PosixSerial(std::vector<std::string> lockDirs) : lockDirs_(std::move(lockDirs)) {}

bool PosixSerial::Fail(int error) {
  lastError_ = static_cast<uint32_t>(error != 0 ? error : EIO);
  return false;
}

int PosixSerial::CreateFile(const std::string& path) {
  holder_.clear();
  lastPath_ = path;
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // Refused by the exclusive mode another opener set.
    if (error == EBUSY) holder_ = BusyDeviceHolder(path);
    Fail(error);
    return InvalidPortHandle;
  }
  std::string lockPath;
  if (const int error = IsPtyMaster(fd) ? ENOTTY : TakeExclusiveUse(fd, path, lockDirs_, lockPath, holder_);
      error != 0) {
    ::close(fd);
    Fail(error);
    return InvalidPortHandle;
  }
  ports_[fd] = Port{};
  ports_[fd].LockPath = lockPath;
  return fd;
}

bool PosixSerial::SetupComm(int handle, uint32_t inQueue, uint32_t outQueue) {
  Port* p = Find(handle);
  if (p == nullptr) return Fail(EBADF);
  p->InQueue = inQueue;
  p->OutQueue = outQueue;
  return true;
}

bool PosixSerial::GetCommState(int handle, LineSettings& settings) {
  if (Find(handle) == nullptr) return Fail(EBADF);
  termios t{};
  if (tcgetattr(handle, &t) != 0) return Fail(errno);
  LineSettings s = settings;
  if (!GetLineSpeed(handle, s.BaudRate)) s.BaudRate = StandardBaud(cfgetospeed(&t));
  s.DataBits = DataBitsOf(t.c_cflag);
  s.Parity = ParityOf(t.c_cflag);
  s.StopBits = (t.c_cflag & CSTOPB) == 0 ? 10 : (s.DataBits == 5 ? 15 : 20);
  s.XonXoff = (t.c_iflag & IXON) != 0;
  s.OutxCtsFlow = s.RtsFlow = (t.c_cflag & CRTSCTS) != 0;
  int lines = 0;
  if (ioctl(handle, TIOCMGET, &lines) == 0) {
    s.Dtr = (lines & TIOCM_DTR) != 0;
    s.Rts = (lines & TIOCM_RTS) != 0;
  }
  settings = s;
  return true;
}

bool PosixSerial::BuildCommDCB(const std::string& text, LineSettings& settings) {
  return ParseModeText(text, settings) || Fail(EINVAL);
}

bool PosixSerial::SetCommState(int handle, const LineSettings& s) {
  if (Find(handle) == nullptr) return Fail(EBADF);
  if (!Frameable(s)) return Fail(EINVAL);
  termios t{};
  if (tcgetattr(handle, &t) != 0) return Fail(errno);
  cfmakeraw(&t);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  if (s.XonXoff) t.c_iflag |= IXON | IXOFF;
  const tcflag_t framing = SizeFlag(s.DataBits) | ParityFlags(s.Parity) | (s.StopBits != 10 ? CSTOPB : 0);
  t.c_cflag &= ~(FramingMask | static_cast<tcflag_t>(CRTSCTS));
  // CLOCAL: a line without carrier detect still opens and reads; HUPCL: DTR drops at the close.
  t.c_cflag |= framing | CLOCAL | CREAD | HUPCL | ((s.OutxCtsFlow || s.RtsFlow) ? CRTSCTS : 0);
  // VMIN 1 on a non-blocking descriptor: no data reads as EAGAIN, so 0 bytes means a hang-up.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  const std::optional<speed_t> code = StandardCode(s.BaudRate);
  if (code && (cfsetispeed(&t, *code) != 0 || cfsetospeed(&t, *code) != 0)) return Fail(errno);
  if (tcsetattr(handle, TCSANOW, &t) != 0) return Fail(errno);
  if (!code && !SetOtherSpeed(handle, s.BaudRate)) return Fail(errno);
  if (!TakenAsAsked(handle, framing, s.BaudRate)) return Fail(errno);
  SetModemLines(handle, s);
  return true;
}

bool PosixSerial::SetCommTimeouts(int handle, const CommTimeouts& timeouts) {
  Port* p = Find(handle);
  if (p == nullptr) return Fail(EBADF);
  p->Timeouts = timeouts;
  return true;
}

bool PosixSerial::ReadFile(int handle, uint8_t* buffer, uint32_t size, uint32_t& count) {
  count = 0;
  if (Find(handle) == nullptr) return Fail(EBADF);
  for (;;) {
    const ssize_t n = ::read(handle, buffer, size);
    if (n > 0) {
      count = static_cast<uint32_t>(n);
      return true;
    }
    if (n == 0) return Fail(EIO);  // hung up: the device vanished or the other side closed
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    return Fail(errno);
  }
}

bool PosixSerial::WriteFile(int handle, const uint8_t* bytes, uint32_t length, uint32_t& written) {
  written = 0;
  if (Find(handle) == nullptr) return Fail(EBADF);
  while (written < length) {
    const ssize_t n = ::write(handle, bytes + written, length - written);
    if (n > 0) {
      written += static_cast<uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) return true;  // full for now
    return Fail(errno);
  }
  return true;
}

void PosixSerial::CloseHandle(int handle) {
  if (Find(handle) == nullptr) return;
  // Exclusive mode outlives the descriptor on a pseudo-terminal whose other side stays open.
  ioctl(handle, TIOCNXCL);
  ::close(handle);
  if (const std::string& lock = ports_[handle].LockPath; !lock.empty()) ::unlink(lock.c_str());
  ports_.erase(handle);
}

std::string PosixSerial::FormatMessage(uint32_t code) {
  const char* text = strerrordesc_np(static_cast<int>(code));
  std::string message = text != nullptr ? text : std::string();
  // The last refusal names who has the port.
  if (code == EBUSY && !holder_.empty()) message += ": " + holder_;
  return message;
}

bool PosixSerial::IsPortGone(uint32_t code) {
  static constexpr uint32_t Gone[] = {EIO, ENXIO, ENODEV, ENOENT, ESHUTDOWN};
  return std::find(std::begin(Gone), std::end(Gone), code) != std::end(Gone);
}

std::string PosixSerial::DevicePath(const std::string& portName) {
  if (!portName.empty() && portName[0] == '/') return portName;
  // Relative names stay inside /dev/.
  if (portName.find('/') != std::string::npos || portName == "." || portName == "..") return std::string();
  return "/dev/" + portName;
}

void PosixSerial::SetCommBreak(int handle) {
  if (Find(handle) != nullptr) ioctl(handle, TIOCSBRK);
}

void PosixSerial::ClearCommBreak(int handle) {
  if (Find(handle) != nullptr) ioctl(handle, TIOCCBRK);
}

bool PosixSerial::EscapeCommFunction(int handle, uint32_t function) {
  if (Find(handle) == nullptr) return Fail(EBADF);
  int line = 0;
  unsigned long request = 0;
  switch (function) {
    case CommSetDtr: line = TIOCM_DTR, request = TIOCMBIS; break;
    case CommClearDtr: line = TIOCM_DTR, request = TIOCMBIC; break;
    case CommSetRts: line = TIOCM_RTS, request = TIOCMBIS; break;
    case CommClearRts: line = TIOCM_RTS, request = TIOCMBIC; break;
    default: return Fail(EINVAL);
  }
  return ioctl(handle, request, &line) == 0 || Fail(errno);
}

bool PosixSerial::GetCommModemStatus(int handle, uint32_t& status) {
  status = 0;
  if (Find(handle) == nullptr) return Fail(EBADF);
  int lines = 0;
  if (ioctl(handle, TIOCMGET, &lines) != 0) return Fail(errno);
  status = ((lines & TIOCM_CTS) ? ModemCtsOn : 0) | ((lines & TIOCM_DSR) ? ModemDsrOn : 0) |
           ((lines & TIOCM_RI) ? ModemRingOn : 0) | ((lines & TIOCM_CD) ? ModemRlsdOn : 0);
  return true;
}

uint32_t PosixSerial::OutputQueued(int handle) {
  if (Find(handle) == nullptr) return 0;
  int queued = 0;
  if (ioctl(handle, TIOCOUTQ, &queued) != 0 || queued < 0) queued = 0;
  unsigned int lineStatus = 0;
  if (queued == 0 && ioctl(handle, TIOCSERGETLSR, &lineStatus) == 0 && (lineStatus & TIOCSER_TEMT) == 0) queued = 1;
  return static_cast<uint32_t>(queued);
}

int PosixSerial::PollDescriptor(int handle) { return Find(handle) != nullptr ? handle : -1; }

}  // namespace quorvel
