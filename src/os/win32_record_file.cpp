// SPDX-License-Identifier: MIT
// Win32RecordFileFactory, the byte sources of recordings, ReplaceFault and the wall clock.
#include "os/win32_record_file.h"

#include <windows.h>

#include <algorithm>
#include <chrono>

#include "os/system_services.h"
#include "os/win32_text.h"
#include "os/win32_text_file.h"

namespace quorvel {
namespace {

class Win32RecordFile final : public RecordFile {
 public:
  explicit Win32RecordFile(HANDLE file) : file_(file) {}
  ~Win32RecordFile() override { Close(); }

  bool Append(const std::string& bytes) override {
    if (file_ == INVALID_HANDLE_VALUE || !error_.empty()) return false;
    size_t done = 0;
    while (done < bytes.size()) {
      DWORD n = 0;
      const auto chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
      if (!::WriteFile(file_, bytes.data() + done, chunk, &n, nullptr) || n == 0) {
        // A full disk takes part of a write: what it took is cut off again, so that a reader
        // finds whole records up to the end.
        error_ = n == 0 && ::GetLastError() == ERROR_SUCCESS ? SystemErrorText(ERROR_DISK_FULL) : LastErrorText();
        LARGE_INTEGER end{};
        end.QuadPart = size_;
        if (done > 0 && ::SetFilePointerEx(file_, end, nullptr, FILE_BEGIN)) ::SetEndOfFile(file_);
        return false;
      }
      done += n;
    }
    size_ += static_cast<LONGLONG>(done);
    return true;
  }

  bool Close() override {
    if (file_ == INVALID_HANDLE_VALUE) return error_.empty();
    if (!::CloseHandle(file_) && error_.empty()) error_ = LastErrorText();
    file_ = INVALID_HANDLE_VALUE;
    return error_.empty();
  }

  std::string Error() const override { return error_; }

 private:
  HANDLE file_;
  LONGLONG size_ = 0;
  std::string error_;
};

class HandleSource final : public ByteSource {
 public:
  HandleSource(HANDLE file, bool owned) : file_(file), owned_(owned) {}
  ~HandleSource() override {
    if (owned_) ::CloseHandle(file_);
  }

  bool Read(char* buffer, size_t size, size_t& count) override {
    count = 0;
    DWORD n = 0;
    const auto want = static_cast<DWORD>(std::min<size_t>(size, 1u << 20));
    if (::ReadFile(file_, buffer, want, &n, nullptr)) {
      count = n;
      return true;
    }
    // A pipe whose writer has gone is at its end, as a POSIX pipe would be.
    if (::GetLastError() == ERROR_BROKEN_PIPE || ::GetLastError() == ERROR_HANDLE_EOF) return true;
    error_ = LastErrorText();
    return false;
  }

  std::string Error() const override { return error_; }

 private:
  HANDLE file_;
  bool owned_;
  std::string error_;
};

// The volume and the file's number on it: the same pair is the same file, by whatever name.
struct FileIdentity {
  DWORD Volume = 0;
  DWORD High = 0;
  DWORD Low = 0;
  DWORD Attributes = 0;
  DWORD Type = FILE_TYPE_UNKNOWN;
  bool operator==(const FileIdentity& o) const { return Volume == o.Volume && High == o.High && Low == o.Low; }
};

bool IdentityOf(HANDLE file, FileIdentity& id) {
  BY_HANDLE_FILE_INFORMATION info{};
  id.Type = ::GetFileType(file);
  if (id.Type != FILE_TYPE_DISK) return true;
  if (!::GetFileInformationByHandle(file, &info)) return false;
  id.Volume = info.dwVolumeSerialNumber;
  id.High = info.nFileIndexHigh;
  id.Low = info.nFileIndexLow;
  id.Attributes = info.dwFileAttributes;
  return true;
}

// What is at path (following links, as the write would), without reading it or waiting on it.
bool IdentityAt(const std::wstring& path, FileIdentity& id) {
  HANDLE file = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool ok = IdentityOf(file, id);
  ::CloseHandle(file);
  return ok;
}

}  // namespace

std::unique_ptr<RecordFile> Win32RecordFileFactory::Create(const std::string& path, std::string& why) {
  HANDLE file = CreateRegularFileHandle(path, &why);
  if (file == nullptr) return nullptr;
  return std::make_unique<Win32RecordFile>(file);
}

std::unique_ptr<ByteSource> OpenRegularFile(const std::string& path, std::string& why) {
  const std::wstring wide = Utf16(path);
  if (wide.empty()) {
    why = "not a file name";
    return nullptr;
  }
  // A recording another program still writes may be followed: its writer is let be.
  HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    why = LastErrorText();
    return nullptr;
  }
  FileIdentity id;
  if (!IdentityOf(file, id) || id.Type != FILE_TYPE_DISK || (id.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    why = (id.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? "is a directory" : "not a regular file";
    ::CloseHandle(file);
    return nullptr;
  }
  return std::make_unique<HandleSource>(file, true);
}

std::unique_ptr<ByteSource> StandardInput() {
  return std::make_unique<HandleSource>(::GetStdHandle(STD_INPUT_HANDLE), false);
}

std::string ReplaceFault(const std::string& output, const std::string& input) {
  FileIdentity out;
  if (!IdentityAt(Utf16(output), out)) return {};
  if (out.Type != FILE_TYPE_DISK) return "not a regular file";
  if ((out.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "is a directory";
  FileIdentity in;
  const bool got = input == "-" ? IdentityOf(::GetStdHandle(STD_INPUT_HANDLE), in) && in.Type == FILE_TYPE_DISK
                                : IdentityAt(Utf16(input), in) && in.Type == FILE_TYPE_DISK;
  if (got && in == out) return "is the input: the picture would replace it";
  return {};
}

int64_t WallClockMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace quorvel
