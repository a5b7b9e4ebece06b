// SPDX-License-Identifier: MIT
// PosixSerial's hints for a refused open: what the user can do about it.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "io/serial/port_list.h"
#include "io/serial/posix_serial.h"

namespace quorvel {

namespace {

// With eight ports the hint names six and then adds ", ..."; with exactly six it adds nothing.
constexpr size_t PortsNamed = 6;

std::string GroupOf(const std::string& path) {
  struct stat info {};
  // stat needs search permission on the folders, not access to the device itself, so it can still
  // work after an open refused with EACCES.
  if (::stat(path.c_str(), &info) != 0) return std::string();
  const group* g = ::getgrgid(info.st_gid);
  return g != nullptr ? g->gr_name : std::string();
}

std::string AccessHint(const std::string& path) {
  const std::string group = GroupOf(path);
  // An empty group means stat or the group lookup failed, which leaves no name for the usermod
  // command; the root group is never suggested either.
  if (group.empty() || group == "root") return "this user may not open " + path;
  return "members of the group '" + group + "' may open " + path + ": sudo usermod -aG " + group +
         " $USER, then log in again";
}

std::string PlugInHint() {
  const std::vector<PortChoice> ports = ListPlugInPorts();
  if (ports.empty()) return "no serial port is plugged in now";
  std::string text = "ports plugged in now:";
  for (size_t i = 0; i < ports.size() && i < PortsNamed; ++i) text += (i == 0 ? " " : ", ") + ports[i].Path;
  if (ports.size() > PortsNamed) text += ", ...";
  return text;
}

}  // namespace

std::string PosixSerial::FailureHint(uint32_t code) {
  // lastPath_ belongs to the last open, so a code other than the last recorded error gets no hint.
  if (code != lastError_ || lastPath_.empty()) return std::string();
  if (code == EACCES || code == EPERM) return AccessHint(lastPath_);
  // The ports are listed when the hint is asked for, not when the open failed.
  if (code == ENOENT || code == ENODEV || code == ENXIO) return PlugInHint();
  if (code == ENOTTY) return lastPath_ + " is not a serial port";
  return std::string();
}

}  // namespace quorvel
