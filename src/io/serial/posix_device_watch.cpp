// SPDX-License-Identifier: MIT
// DeviceWatch over inotify.
#include "io/serial/device_watch.h"

#include <dirent.h>
#include <limits.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace quorvel {

namespace {

// What makes a name appear in a folder, or the folder itself go (udev removes an empty by-id).
constexpr uint32_t WatchMask = IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Empty when a part of the path is missing or a link leads nowhere, which callers take as "not
// plugged in".
std::string RealPath(const std::string& path) {
  char real[PATH_MAX];
  return ::realpath(path.c_str(), real) != nullptr ? std::string(real) : std::string();
}

// "/dev/ttyUSB0" gives "/dev", "/dev" gives "/" and a bare name gives ".". Repeated calls thus end
// at "/" or ".", where the loop in AddWatches stops.
std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  // readdir has no fixed order; sorting makes StableName pick the same link each time when several
  // lead to one device.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

InotifyDeviceWatch::InotifyDeviceWatch(std::string byIdFolder) : byId_(std::move(byIdFolder)) {}

InotifyDeviceWatch::~InotifyDeviceWatch() { Stop(); }

// Falls back to the path as given when the device is absent or no link leads to it, so the result
// is never empty for a non-empty path.
std::string InotifyDeviceWatch::StableName(const std::string& path) {
  if (path.rfind(byId_ + "/", 0) == 0) return path;
  const std::string device = RealPath(path);
  if (device.empty()) return path;
  for (const std::string& entry : Entries(byId_)) {
    const std::string link = byId_ + "/" + entry;
    if (RealPath(link) == device) return link;
  }
  return path;
}

bool InotifyDeviceWatch::Watch(const std::string& name) {
  // Closes the earlier inotify descriptor, and its watches with it, so one name is watched at a
  // time. Descriptor() may change here, and a caller polling the old number must fetch it again.
  Stop();
  name_ = name;
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return false;
  if (AddWatches()) return true;
  Stop();
  return false;
}

void InotifyDeviceWatch::Stop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// The name's folder, or while it is missing the nearest folder above it that exists, where the
// missing one will be made. A folder watched twice keeps its one watch.
bool InotifyDeviceWatch::AddWatches() {
  for (std::string folder = Parent(name_);; folder = Parent(folder)) {
    if (IsFolder(folder)) return ::inotify_add_watch(fd_, folder.c_str(), WatchMask) >= 0;
    if (folder == "/" || folder == ".") return false;
  }
}

void InotifyDeviceWatch::Drain() {
  if (fd_ < 0) return;
  // One event needs its header plus a name of up to NAME_MAX bytes and a NUL; read fails with
  // EINVAL if the buffer cannot hold the next one.
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  AddWatches();
}

std::string InotifyDeviceWatch::Resolve(const std::string& name) const {
  const std::string device = RealPath(name);
  struct stat info {};
  // Only a character device counts, so a plain file or folder under the name gives an empty
  // result, as does a device that vanishes between the two calls.
  if (device.empty() || ::stat(device.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return std::string();
  return device;
}

}  // namespace quorvel
