// SPDX-License-Identifier: MIT
// ReceiveFolder over directory descriptors: mkdirat for the private folder, fstatat without
// following links, renameat2 with RENAME_NOREPLACE (or a second link) for the move.
#include "os/posix_receive_folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

namespace quorvel {
namespace {

// The receiving program makes no folders of its own in restricted mode; deeper than this is
// not something it wrote for a user.
constexpr int MaxDepth = 8;
constexpr int RemoveDepth = 64;
constexpr int MaxNumber = 999;
constexpr int NameTries = 16;
constexpr mode_t KeptBits = 0666;

std::string Reason(int error) { return std::strerror(error); }

std::string FreshName() {
  static const char Hex[] = "0123456789abcdef";
  std::random_device random;
  std::string name = ".quorvel-receive-";
  for (int i = 0; i < 12; ++i) name.push_back(Hex[random() & 0xF]);
  return name;
}

// The names in a folder, read whole before any of them moves.
bool Names(int dir, std::vector<std::string>& names, int& error) {
  const int copy = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (listing == nullptr) {
    error = errno;
    if (copy >= 0) ::close(copy);
    return false;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(listing);
  return true;
}

// 0 once from has become to; the errno otherwise (EEXIST: to is taken).
int MoveNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to) {
  if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // A file system without the flag: a second link, made only where the name is free (linkat
  // never follows a link at either end), then the first one goes.
  if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) != 0) return errno;
  ::unlinkat(fromDir, from.c_str(), 0);
  return 0;
}

// Everything below dir, never following a link; false when something stayed.
bool RemoveBelow(int dir, int depth) {
  std::vector<std::string> names;
  int error = 0;
  if (depth > RemoveDepth || !Names(dir, names, error)) return false;
  bool all = true;
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0 || !RemoveBelow(sub, depth + 1)) all = false;
      if (sub >= 0) ::close(sub);
      if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) all = false;
    } else if (::unlinkat(dir, name.c_str(), 0) != 0) {
      all = false;
    }
  }
  return all;
}

}  // namespace

PosixReceiveFolder::~PosixReceiveFolder() {
  if (private_ >= 0) Remove();
  CloseAll();
}

void PosixReceiveFolder::CloseAll() {
  for (int* fd : {&private_, &target_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

bool PosixReceiveFolder::Prepare(const std::string& target) {
  if (target_ >= 0) {
    error_ = "a receive folder is in use already";
    return false;
  }
  target_ = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (target_ < 0) {
    error_ = target + ": " + Reason(errno);
    return false;
  }
  for (int i = 0; i < NameTries && private_ < 0; ++i) {
    const std::string name = FreshName();
    if (::mkdirat(target_, name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      break;
    }
    name_ = name;
    private_ = ::openat(target_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (private_ < 0) {
      const int error = errno;
      ::unlinkat(target_, name.c_str(), AT_REMOVEDIR);
      errno = error;
      break;
    }
  }
  if (private_ < 0) {
    error_ = target + ": " + Reason(errno);
    CloseAll();
    return false;
  }
  path_ = target + (target.ends_with('/') ? "" : "/") + name_;
  return true;
}

DeliveryReport PosixReceiveFolder::Deliver() {
  DeliveryReport report;
  if (private_ < 0) return report;
  Collect(private_, std::string(), 0, report);
  report.LeftOver = Remove();
  CloseAll();
  return report;
}

void PosixReceiveFolder::Collect(int dir, const std::string& prefix, int depth, DeliveryReport& report) {
  std::vector<std::string> names;
  int error = 0;
  if (!Names(dir, names, error)) {
    report.Refused.push_back({prefix.empty() ? std::string(".") : prefix, Reason(error)});
    return;
  }
  for (const std::string& name : names) {
    const std::string shown = prefix + name;
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      report.Refused.push_back({shown, Reason(errno)});
    } else if (S_ISDIR(st.st_mode)) {
      const int sub =
          depth < MaxDepth ? ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
      if (sub < 0) {
        report.Refused.push_back({shown + "/", depth < MaxDepth ? Reason(errno) : "folders nested too deep"});
        continue;
      }
      Collect(sub, shown + "/", depth + 1, report);
      ::close(sub);
    } else if (S_ISLNK(st.st_mode)) {
      report.Refused.push_back({shown, "a link"});
    } else if (!S_ISREG(st.st_mode)) {
      report.Refused.push_back({shown, "not a plain file"});
    } else {
      // The bits go before the file is where anyone else may run it.
      if (::fchmodat(dir, name.c_str(), st.st_mode & KeptBits, AT_SYMLINK_NOFOLLOW) != 0 &&
          (errno != ENOTSUP || ::fchmodat(dir, name.c_str(), st.st_mode & KeptBits, 0) != 0)) {
        report.Refused.push_back({shown, Reason(errno)});
        continue;
      }
      Move(dir, name, shown, st.st_size, report);
    }
  }
}

void PosixReceiveFolder::Move(int dir, const std::string& name, const std::string& shown, int64_t size,
                              DeliveryReport& report) {
  for (int number = -1; number <= MaxNumber; ++number) {
    const std::string to = number < 0 ? name : name + "." + std::to_string(number);
    const int error = MoveNoReplace(dir, name, target_, to);
    if (error == 0) {
      report.Written.push_back({to, shown, size});
      return;
    }
    if (error != EEXIST) {
      report.Refused.push_back({shown, Reason(error)});
      return;
    }
  }
  report.Refused.push_back({shown, "its name and all its numbered names are taken"});
}

std::string PosixReceiveFolder::Remove() {
  const bool emptied = RemoveBelow(private_, 0);
  if (emptied && ::unlinkat(target_, name_.c_str(), AT_REMOVEDIR) == 0) return std::string();
  return path_ + (emptied ? ": " + Reason(errno) : std::string(": not everything in it could be removed"));
}

}  // namespace quorvel
