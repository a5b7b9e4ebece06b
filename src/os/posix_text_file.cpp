// SPDX-License-Identifier: MIT
// PosixTextFileFactory: log files over open(2)/write(2) with a 128-byte buffer, and whole-file reads.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "os/posix_text_file.h"

namespace quorvel {
namespace {

class PosixTextFile final : public TextFile {
 public:
  explicit PosixTextFile(int fd) : fd_(fd) {}
  ~PosixTextFile() override { Close(); }

  bool Write(uint8_t byte) override {
    if (fd_ < 0 || failed_) return false;
    if (used_ == buffer_.size() && !Flush()) return false;
    buffer_[used_++] = byte;
    return true;
  }

  bool Close() override {
    if (fd_ < 0) return !failed_;
    const bool flushed = !failed_ && Flush();
    // close(2) can report a deferred write error (e.g. on NFS); EINTR must not be retried on Linux.
    const bool closed = ::close(fd_) == 0 || errno == EINTR;
    fd_ = -1;
    failed_ = !(flushed && closed);
    return !failed_;
  }

 private:
  bool Flush() {
    size_t done = 0;
    while (done < used_) {
      const ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed_ = true;  // what is left of the buffer is lost; the caller closes the log
        return false;
      }
      done += static_cast<size_t>(n);
    }
    used_ = 0;
    return true;
  }

  int fd_;
  bool failed_ = false;
  size_t used_ = 0;
  std::array<uint8_t, PosixTextFileFactory::BufferSize> buffer_{};
};

// Closes the descriptor on every way out of the read.
struct FdGuard {
  int Fd;
  ~FdGuard() { ::close(Fd); }
};

std::optional<std::string> ReadAllOf(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  FdGuard guard{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) return std::nullopt;
  std::string bytes;
  // One byte more for the CR that a last line without a line end gets, so that making the
  // upload text in place never copies the file.
  if (info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size) + 1);
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    bytes.append(chunk, static_cast<size_t>(n));
  }
  return bytes;
}

}  // namespace

// Opened without waiting (a FIFO with no reader would block the open) and kept only when it
// is a regular file: a FIFO, device or socket could block a later write or never take it.
// Emptied only once it is known to be one.
int CreateRegularFile(const std::string& path, std::string* why, bool keep) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A FIFO without a reader refuses the open with "no such device", which would mislead.
    const int error = errno;
    struct stat info {};
    if (why)
      *why = ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) ? "not a regular file" : std::strerror(error);
    return -1;
  }
  struct stat info {};
  const int flags = ::fcntl(fd, F_GETFL);
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  const bool placed = keep ? ::lseek(fd, 0, SEEK_END) >= 0 : ::ftruncate(fd, 0) == 0;
  if (!regular || !placed || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    if (why) *why = regular ? std::strerror(errno) : "not a regular file";
    ::close(fd);
    return -1;
  }
  return fd;
}

std::unique_ptr<TextFile> PosixTextFileFactory::Create(const std::string& path) {
  const int fd = CreateRegularFile(path);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixTextFile>(fd);
}

std::unique_ptr<TextFile> PosixTextFileFactory::Append(const std::string& path) {
  const int fd = CreateRegularFile(path, nullptr, true);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixTextFile>(fd);
}

std::optional<std::string> PosixTextFileFactory::ReadAll(const std::string& path) { return ReadAllOf(path); }

}  // namespace quorvel
