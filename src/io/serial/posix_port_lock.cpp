// SPDX-License-Identifier: MIT
// Exclusive use of a serial port: flock, UUCP lock files, and a look at who else has it open.
#include "io/serial/port_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel {

namespace {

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

long PtyIndex(const std::string& realPath) {
  return realPath.rfind("/dev/pts/", 0) == 0 ? std::strtol(realPath.c_str() + 9, nullptr, 10) : -1;
}

// The first other process that has the device open and is not its peer; 0 for none. With
// peersToo, a peer's process is named where nobody else has it open.
pid_t OtherHolder(dev_t device, const std::string& realPath, bool peersToo = false) {
  const OpenersOfDevice openers = FindOpeners(device, PtyIndex(realPath));
  for (const pid_t pid : openers.Holders)
    if (!OnThePeersSide(pid, openers.Peers)) return pid;
  return peersToo && !openers.Holders.empty() ? openers.Holders.front() : 0;
}

pid_t OtherHolder(int fd, const std::string& realPath) {
  struct stat own {};
  return ::fstat(fd, &own) == 0 ? OtherHolder(own.st_rdev, realPath) : 0;
}

std::string HolderText(const char* how, pid_t pid) {
  return std::string(how) + " process " + std::to_string(pid) + " (" + CommandOf(pid) + ")";
}

bool Alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

std::string RealPathOf(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

// The owner of an flock on the device node as /proc/locks lists it, while it lives; 0 for none.
pid_t LiveFlockOwner(const struct stat& node) {
  std::ifstream locks("/proc/locks");
  const pid_t owner = FlockHolderIn(locks, major(node.st_dev), minor(node.st_dev), node.st_ino);
  return owner > 0 && Alive(owner) ? owner : 0;
}

// Who keeps the port from us: the flock's owner, else (an owner gone, its lock inherited; an
// opener that locked nothing) another process that has the device open, named as openHow.
std::string HolderOfNode(const struct stat& node, const std::string& path, const char* openHow) {
  if (const pid_t owner = LiveFlockOwner(node); owner != 0) return HolderText("locked by", owner);
  const pid_t other = OtherHolder(node.st_rdev, RealPathOf(path), true);
  return other != 0 ? HolderText(openHow, other) : std::string();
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

// The lock file in the first folder that takes one; where none can be written the port is
// used without one, as other serial programs do. EBUSY while a live process holds it.
int TakeLockFile(const std::vector<std::string>& lockDirs, const std::string& realPath, std::string& lockPath,
                 std::string& holder) {
  for (const std::string& dir : lockDirs) {
    pid_t owner = 0;
    switch (TakeLockIn(dir, LockName(realPath), lockPath, owner)) {
      case LockResult::Taken: return 0;
      case LockResult::Busy: holder = HolderText("locked by", owner); return EBUSY;
      case LockResult::Unusable: break;
    }
  }
  return 0;
}

// Refuses a port that another process already has open, and a TIOCEXCL that a live holder
// set; a TIOCEXCL left behind by a process that is gone is no reason to refuse.
int CheckOtherHolders(int fd, const std::string& realPath, std::string& holder) {
  if (const pid_t other = OtherHolder(fd, realPath); other != 0) {
    holder = HolderText("held by", other);
    return EBUSY;
  }
  if (ioctl(fd, TIOCEXCL) != 0) return errno;
  return 0;
}

}  // namespace

pid_t FlockHolderIn(std::istream& locks, unsigned devMajor, unsigned devMinor, unsigned long long inode) {
  // "1: FLOCK  ADVISORY  WRITE 4242 00:1a:5 0 EOF"; a waiter's line has "->" after the number.
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, file;
    long pid = 0;
    if (!(fields >> number >> kind >> mode >> access >> pid >> file) || kind != "FLOCK") continue;
    unsigned fileMajor = 0, fileMinor = 0;
    unsigned long long fileInode = 0;
    if (std::sscanf(file.c_str(), "%x:%x:%llu", &fileMajor, &fileMinor, &fileInode) != 3) continue;
    if (fileMajor == devMajor && fileMinor == devMinor && fileInode == inode && pid > 0 && pid <= INT32_MAX)
      return static_cast<pid_t>(pid);
  }
  return 0;
}

std::string BusyDeviceHolder(const std::string& path) {
  struct stat node {};
  if (::stat(path.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return std::string();
  return HolderOfNode(node, path, "held by");
}

// flock, the lock file and the look for other openers, in that order; 0 when all agree.
int TakeExclusiveUse(int fd, const std::string& path, const std::vector<std::string>& lockDirs, std::string& lockPath,
                     std::string& holder) {
  if (const int error = TakeFlock(fd); error != 0) {
    struct stat node {};
    if (error == EBUSY && ::fstat(fd, &node) == 0) holder = HolderOfNode(node, path, "locked by");
    return error;
  }
  const std::string realPath = RealPathOf(path);
  if (const int error = TakeLockFile(lockDirs, realPath, lockPath, holder); error != 0) return error;
  if (const int error = CheckOtherHolders(fd, realPath, holder); error != 0) {
    if (!lockPath.empty()) ::unlink(lockPath.c_str());
    lockPath.clear();
    return error;
  }
  return 0;
}

}  // namespace quorvel
