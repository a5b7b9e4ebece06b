// PosixSerial: the serial operations over termios, and the mode-text parser of BuildCommDCB.
#include "platform/posix_serial.h"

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

namespace quorvel {

namespace {

// ---- Mode text ----

std::string Lower(std::string s) {
  for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return s;
}

std::optional<bool> OnOff(const std::string& v) {
  if (v == "on") return true;
  if (v == "off") return false;
  return std::nullopt;
}

bool ApplyBaud(const std::string& v, LineSettings& s) {
  if (v.empty() || v.size() > 10) return false;
  uint64_t baud = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    baud = baud * 10 + static_cast<uint64_t>(c - '0');
  }
  if (baud == 0 || baud > UINT32_MAX) return false;
  s.BaudRate = static_cast<uint32_t>(baud);
  return true;
}

bool ApplyParity(const std::string& v, LineSettings& s) {
  if (v.size() != 1 || std::strchr("neoms", v[0]) == nullptr) return false;
  s.Parity = v[0];
  return true;
}

bool ApplyData(const std::string& v, LineSettings& s) {
  if (v.size() != 1 || v[0] < '5' || v[0] > '8') return false;
  s.DataBits = static_cast<uint8_t>(v[0] - '0');
  return true;
}

bool ApplyStop(const std::string& v, LineSettings& s) {
  if (v == "1") s.StopBits = 10;
  else if (v == "1.5") s.StopBits = 15;
  else if (v == "2") s.StopBits = 20;
  else return false;
  return true;
}

bool ApplyFlag(const std::string& v, bool& field) {
  const auto on = OnOff(v);
  if (!on) return false;
  field = *on;
  return true;
}

bool ApplyDtr(const std::string& v, LineSettings& s) {
  if (v == "hs") {
    s.DtrFlow = true;
    return true;
  }
  s.DtrFlow = false;
  return ApplyFlag(v, s.Dtr);
}

bool ApplyRts(const std::string& v, LineSettings& s) {
  s.RtsFlow = v == "hs";
  s.RtsToggle = v == "tg";
  if (s.RtsFlow || s.RtsToggle) return true;
  return ApplyFlag(v, s.Rts);
}

struct ModeKey {
  const char* Name;
  bool (*Apply)(const std::string& value, LineSettings& s);
};

const ModeKey ModeKeys[] = {
    {"baud", ApplyBaud},
    {"parity", ApplyParity},
    {"data", ApplyData},
    {"stop", ApplyStop},
    {"to", [](const std::string& v, LineSettings& s) { return ApplyFlag(v, s.InfiniteTimeout); }},
    {"xon", [](const std::string& v, LineSettings& s) { return ApplyFlag(v, s.XonXoff); }},
    {"odsr", [](const std::string& v, LineSettings& s) { return ApplyFlag(v, s.OutxDsrFlow); }},
    {"octs", [](const std::string& v, LineSettings& s) { return ApplyFlag(v, s.OutxCtsFlow); }},
    {"idsr", [](const std::string& v, LineSettings& s) { return ApplyFlag(v, s.DsrSensitivity); }},
    {"dtr", ApplyDtr},
    {"rts", ApplyRts},
};

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t') {
      ++i;
      continue;
    }
    const size_t end = text.find_first_of(" \t", i);
    words.push_back(text.substr(i, end == std::string::npos ? std::string::npos : end - i));
    i = end == std::string::npos ? text.size() : end;
  }
  return words;
}

bool ApplyWord(const std::string& word, LineSettings& s, bool& stopGiven) {
  const size_t eq = word.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  const std::string key = Lower(word.substr(0, eq));
  const std::string value = Lower(word.substr(eq + 1));
  for (const ModeKey& k : ModeKeys) {
    if (key != k.Name) continue;
    if (key == "stop") stopGiven = true;
    return k.Apply(value, s);
  }
  return false;
}

// ---- termios ----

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

// ---- Exclusive use ----

// flock stops every other opener that asks (this process included, and root, whom TIOCEXCL
// lets through).
int TakeFlock(int fd) {
  if (!isatty(fd)) return ENOTTY;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? EBUSY : errno;
  return 0;
}

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string CommandOf(pid_t pid) {
  const std::string comm = FirstLine("/proc/" + std::to_string(pid) + "/comm");
  return comm.empty() ? "?" : comm;
}

pid_t ParentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command in brackets may hold blanks and brackets: the fields follow the last ')'.
  const size_t close = all.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(all.substr(close + 1));
  std::string state;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

// The pseudo-terminal whose master side a /dev/ptmx descriptor is, from its fdinfo; -2 on a
// kernel that does not say (some master, which one unknown).
long MasterIndex(const std::string& infoPath) {
  std::ifstream info(infoPath);
  for (std::string line; std::getline(info, line);)
    if (line.rfind("tty-index:", 0) == 0) return std::strtol(line.c_str() + 10, nullptr, 10);
  return -2;
}

bool IsPtmx(const struct stat& target) { return major(target.st_rdev) == 5 && minor(target.st_rdev) == 2; }

struct OpenersOfDevice {
  std::vector<pid_t> Holders;  // processes with the device itself open
  std::vector<pid_t> Peers;    // processes with its master side open (pseudo-terminals)
};

// What one process has open of the device; its descriptors are looked at relative to its fd
// folder, which keeps the look at a few thousand descriptors within a few milliseconds.
void LookAtProcess(const std::string& base, pid_t pid, dev_t device, long ptyIndex, OpenersOfDevice& found) {
  DIR* fds = ::opendir((base + "/fd").c_str());
  if (fds == nullptr) return;
  const int dirFd = ::dirfd(fds);
  bool holds = false, peer = false;
  while (const dirent* fd = ::readdir(fds)) {
    if (fd->d_name[0] == '.') continue;
    struct stat target {};
    if (::fstatat(dirFd, fd->d_name, &target, 0) != 0 || !S_ISCHR(target.st_mode)) continue;
    if (target.st_rdev == device) holds = true;
    else if (ptyIndex >= 0 && IsPtmx(target)) {
      const long master = MasterIndex(base + "/fdinfo/" + fd->d_name);
      peer = peer || master == ptyIndex || master == -2;
    }
  }
  ::closedir(fds);
  if (holds) found.Holders.push_back(pid);
  if (peer) found.Peers.push_back(pid);
}

// Every other process that has the device open, as far as /proc lets us see.
OpenersOfDevice FindOpeners(dev_t device, long ptyIndex) {
  OpenersOfDevice found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
    if (pid > 0 && pid != self) LookAtProcess(std::string("/proc/") + entry->d_name, pid, device, ptyIndex, found);
  }
  ::closedir(proc);
  return found;
}

// The peer of a pseudo-terminal holds its master side, and often the device too (socat keeps
// both); what it started inherits them. Neither is another user of the port.
bool OnThePeersSide(pid_t pid, const std::vector<pid_t>& peers) {
  for (int depth = 0; pid > 1 && depth < 64; ++depth, pid = ParentOf(pid))
    if (std::find(peers.begin(), peers.end(), pid) != peers.end()) return true;
  return false;
}

// The first other process that has the device open and is not its peer; 0 for none.
pid_t OtherHolder(int fd, const std::string& realPath) {
  struct stat own {};
  if (::fstat(fd, &own) != 0) return 0;
  long ptyIndex = -1;
  if (realPath.rfind("/dev/pts/", 0) == 0) ptyIndex = std::strtol(realPath.c_str() + 9, nullptr, 10);
  const OpenersOfDevice openers = FindOpeners(own.st_rdev, ptyIndex);
  for (const pid_t pid : openers.Holders)
    if (!OnThePeersSide(pid, openers.Peers)) return pid;
  return 0;
}

std::string HolderText(const char* how, pid_t pid) {
  return std::string(how) + " process " + std::to_string(pid) + " (" + CommandOf(pid) + ")";
}

// ---- UUCP lock files ----

// "LCK.." and the device's name below /dev, a '/' there as '_' (LCK..ttyUSB0, LCK..pts_3).
std::string LockName(const std::string& realPath) {
  std::string name = realPath.rfind("/dev/", 0) == 0 ? realPath.substr(5) : realPath.substr(realPath.rfind('/') + 1);
  std::replace(name.begin(), name.end(), '/', '_');
  return "LCK.." + name;
}

// The pid in a lock file: ten ASCII digits right-aligned and a newline (HDB UUCP); 0 if unreadable.
pid_t LockOwner(const std::string& path) {
  const long pid = std::strtol(FirstLine(path).c_str(), nullptr, 10);
  return pid > 0 && pid <= INT32_MAX ? static_cast<pid_t>(pid) : 0;
}

bool Alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// A complete lock file under a private name, then linked into place: a reader never sees a
// lock without its pid.
bool WriteTempLock(const std::string& temp) {
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
  const bool ok = ::write(fd, text, 11) == 11;
  return (::close(fd) == 0) && ok;
}

enum class LockResult { Taken, Busy, Unusable };

// Takes the lock in one folder; a lock left by a process that is gone is taken over.
LockResult TakeLockIn(const std::string& dir, const std::string& name, std::string& lockPath, pid_t& owner) {
  const std::string path = dir + "/" + name;
  const std::string temp = dir + "/LTMP." + std::to_string(::getpid());
  if (!WriteTempLock(temp)) {
    ::unlink(temp.c_str());
    return LockResult::Unusable;
  }
  LockResult result = LockResult::Unusable;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (::link(temp.c_str(), path.c_str()) == 0) {
      lockPath = path;
      result = LockResult::Taken;
      break;
    }
    if (errno != EEXIST) break;
    owner = LockOwner(path);
    if (owner != 0 && Alive(owner)) {
      result = LockResult::Busy;
      break;
    }
    ::unlink(path.c_str());
  }
  ::unlink(temp.c_str());
  return result;
}

}  // namespace

// The lock file in the first folder that takes one; where none can be written the port is
// used without one, as other serial programs do. EBUSY while a live process holds it.
int PosixSerial::TakeLockFile(const std::string& realPath, std::string& lockPath) {
  for (const std::string& dir : lockDirs_) {
    pid_t owner = 0;
    switch (TakeLockIn(dir, LockName(realPath), lockPath, owner)) {
      case LockResult::Taken: return 0;
      case LockResult::Busy: holder_ = HolderText("locked by", owner); return EBUSY;
      case LockResult::Unusable: break;
    }
  }
  return 0;
}

// Refuses a port that another process already has open, and a TIOCEXCL that a live holder
// set; a TIOCEXCL left behind by a process that is gone is no reason to refuse.
int PosixSerial::CheckOtherHolders(int fd, const std::string& realPath) {
  if (const pid_t other = OtherHolder(fd, realPath); other != 0) {
    holder_ = HolderText("held by", other);
    return EBUSY;
  }
  if (ioctl(fd, TIOCEXCL) != 0) return errno;
  return 0;
}

// flock, the lock file and the look for other openers, in that order; 0 when all agree.
int PosixSerial::TakeExclusive(int fd, const std::string& path, std::string& lockPath) {
  if (const int error = TakeFlock(fd); error != 0) return error;
  char resolved[PATH_MAX];
  const std::string realPath = ::realpath(path.c_str(), resolved) != nullptr ? resolved : path;
  if (const int error = TakeLockFile(realPath, lockPath); error != 0) return error;
  if (const int error = CheckOtherHolders(fd, realPath); error != 0) {
    if (!lockPath.empty()) ::unlink(lockPath.c_str());
    lockPath.clear();
    return error;
  }
  return 0;
}

ModemLevels ModemLevelsFor(const LineSettings& s) {
  // Handshake DTR is raised and stays so; handshake RTS is the driver's (CRTSCTS), so it is left
  // alone; toggled RTS cannot follow the sending here and is held raised.
  return ModemLevels{s.Dtr || s.DtrFlow, !s.RtsFlow, s.Rts || s.RtsToggle};
}

bool ParseModeText(const std::string& text, LineSettings& settings) {
  const std::vector<std::string> words = Words(text);
  if (words.empty()) return false;
  LineSettings s = settings;
  s.XonXoff = s.OutxCtsFlow = s.OutxDsrFlow = s.RtsFlow = s.DtrFlow = s.RtsToggle = false;
  bool stopGiven = false;
  for (const std::string& w : words)
    if (!ApplyWord(w, s, stopGiven)) return false;
  // The mode command's rule: 110 baud means 2 stop bits unless the text says otherwise.
  if (s.BaudRate == 110 && !stopGiven) s.StopBits = 20;
  settings = s;
  return true;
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
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Fail(errno);
    return InvalidPortHandle;
  }
  std::string lockPath;
  if (const int error = IsPtyMaster(fd) ? ENOTTY : TakeExclusive(fd, path, lockPath); error != 0) {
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

void PosixSerial::SetCommBreak(int handle) {
  if (Find(handle) != nullptr) ioctl(handle, TIOCSBRK);
}

void PosixSerial::ClearCommBreak(int handle) {
  if (Find(handle) != nullptr) ioctl(handle, TIOCCBRK);
}

int PosixSerial::PollDescriptor(int handle) { return Find(handle) != nullptr ? handle : -1; }

}  // namespace quorvel
