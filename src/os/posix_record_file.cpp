// SPDX-License-Identifier: MIT
// PosixRecordFileFactory and the byte sources of recordings, over POSIX descriptors.
#include "os/posix_record_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "os/posix_text_file.h"

namespace quorvel {
namespace {

// Writes recordings and reads them back over raw descriptors, with no buffer in between. The
// factory gets a descriptor that CreateRegularFile has already emptied, so the writer counts its
// size from 0; one reader class serves both opened files and standard input. Objects keep their
// error as text, while a failed open reports through why and returns null.
class PosixRecordFile final : public RecordFile {
 public:
  explicit PosixRecordFile(int fd) : fd_(fd) {}
  ~PosixRecordFile() override { Close(); }

  bool Append(const std::string& bytes) override {
    // The first error is final: later appends are refused even when the cut back worked.
    if (fd_ < 0 || !error_.empty()) return false;
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A full disk takes part of a write: what it took is cut off again, so that a reader
        // finds whole records up to the end.
        error_ = n < 0 ? std::strerror(errno) : std::strerror(ENOSPC);
        // size_ still counts only finished appends: with 100 bytes kept and 30 of 50 new ones
        // written, the file shrinks from 130 to 100.
        if (done > 0 && ::ftruncate(fd_, size_) == 0) ::lseek(fd_, size_, SEEK_SET);
        return false;
      }
      done += static_cast<size_t>(n);
    }
    size_ += static_cast<off_t>(done);
    return true;
  }

  bool Close() override {
    // A repeated call, such as the destructor's after an explicit Close, only returns the earlier
    // outcome.
    if (fd_ < 0) return error_.empty();
    // close(2) can report a deferred write error (e.g. on NFS); EINTR must not be retried on Linux.
    if (::close(fd_) != 0 && errno != EINTR && error_.empty()) error_ = std::strerror(errno);
    fd_ = -1;
    return error_.empty();
  }

  std::string Error() const override { return error_; }

 private:
  int fd_;
  off_t size_ = 0;
  std::string error_;
};

class DescriptorSource final : public ByteSource {
 public:
  DescriptorSource(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~DescriptorSource() override {
    // Standard input is borrowed, so it stays open.
    if (owned_) ::close(fd_);
  }

  bool Read(char* buffer, size_t size, size_t& count) override {
    count = 0;
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) {
        // At the end of the input this is 0 with a true result; false means an error.
        count = static_cast<size_t>(n);
        return true;
      }
      if (errno != EINTR) {
        error_ = std::strerror(errno);
        return false;
      }
    }
  }

  std::string Error() const override { return error_; }

 private:
  int fd_;
  bool owned_;
  std::string error_;
};

}  // namespace

std::unique_ptr<RecordFile> PosixRecordFileFactory::Create(const std::string& path, std::string& why) {
  const int fd = CreateRegularFile(path, &why);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixRecordFile>(fd);
}

std::unique_ptr<ByteSource> OpenRegularFile(const std::string& path, std::string& why) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    why = std::strerror(errno);
    return nullptr;
  }
  struct stat info {};
  // Checking the open descriptor, not the path, means the file judged is the file read.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    why = S_ISDIR(info.st_mode) ? "is a directory" : "not a regular file";
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<DescriptorSource>(fd, true);
}

std::unique_ptr<ByteSource> StandardInput() { return std::make_unique<DescriptorSource>(STDIN_FILENO, false); }

std::string ReplaceFault(const std::string& output, const std::string& input) {
  struct stat out {};
  if (::stat(output.c_str(), &out) != 0) return {};
  if (!S_ISREG(out.st_mode)) return S_ISDIR(out.st_mode) ? "is a directory" : "not a regular file";
  struct stat in {};
  const int got = input == "-" ? ::fstat(STDIN_FILENO, &in) : ::stat(input.c_str(), &in);
  if (got == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
    return "is the input: the picture would replace it";
  return {};
}

// The system clock can be set back, so a later call may return a smaller value.
int64_t WallClockMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace quorvel
