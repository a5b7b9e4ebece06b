// SPDX-License-Identifier: MIT
// Win32TextFileFactory: log files over CreateFileW/WriteFile with a 128-byte buffer, and whole-file
// reads.
#include "os/win32_text_file.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <vector>

#include "os/win32_text.h"

namespace quorvel {
namespace {

// Bytes to the handle until all are written; false on the first failure.
bool WriteAllTo(HANDLE file, const uint8_t* bytes, size_t length) {
  size_t done = 0;
  while (done < length) {
    DWORD n = 0;
    const auto chunk = static_cast<DWORD>(std::min<size_t>(length - done, 1u << 20));
    if (!::WriteFile(file, bytes + done, chunk, &n, nullptr) || n == 0) return false;
    done += n;
  }
  return true;
}

class Win32TextFile final : public TextFile {
 public:
  explicit Win32TextFile(HANDLE file) : file_(file) {}
  ~Win32TextFile() override { Close(); }

  bool Write(uint8_t byte) override {
    if (file_ == INVALID_HANDLE_VALUE || failed_) return false;
    if (used_ == buffer_.size() && !Flush()) return false;
    buffer_[used_++] = byte;
    return true;
  }

  bool Close() override {
    if (file_ == INVALID_HANDLE_VALUE) return !failed_;
    const bool flushed = !failed_ && Flush();
    const bool closed = ::CloseHandle(file_) != 0;
    file_ = INVALID_HANDLE_VALUE;
    failed_ = !(flushed && closed);
    return !failed_;
  }

 private:
  bool Flush() {
    if (!WriteAllTo(file_, buffer_.data(), used_)) {
      failed_ = true;  // what is left of the buffer is lost; the caller closes the log
      return false;
    }
    used_ = 0;
    return true;
  }

  HANDLE file_;
  bool failed_ = false;
  size_t used_ = 0;
  std::array<uint8_t, Win32TextFileFactory::BufferSize> buffer_{};
};

// A handle on a file of a disk: a pipe or a device (COM1, CON) could block or never end.
bool OnDisk(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

void* CreateRegularFileHandle(const std::string& path, std::string* why, bool keep) {
  const std::wstring wide = Utf16(path);
  if (wide.empty()) {
    if (why) *why = "not a file name";
    return nullptr;
  }
  // Opened without emptying: what is there is emptied only once it is known to be a file.
  HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (why)
      *why = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                 ? "is a directory"
                 : SystemErrorText(error);
    return nullptr;
  }
  if (!OnDisk(file)) {
    if (why) *why = "not a regular file";
    ::CloseHandle(file);
    return nullptr;
  }
  LARGE_INTEGER none{};
  if (keep ? !::SetFilePointerEx(file, none, nullptr, FILE_END) : !::SetEndOfFile(file)) {
    if (why) *why = LastErrorText();
    ::CloseHandle(file);
    return nullptr;
  }
  return file;
}

std::unique_ptr<TextFile> Win32TextFileFactory::Create(const std::string& path) {
  HANDLE file = CreateRegularFileHandle(path);
  if (file == nullptr) return nullptr;
  return std::make_unique<Win32TextFile>(file);
}

std::unique_ptr<TextFile> Win32TextFileFactory::Append(const std::string& path) {
  HANDLE file = CreateRegularFileHandle(path, nullptr, true);
  if (file == nullptr) return nullptr;
  return std::make_unique<Win32TextFile>(file);
}

std::optional<std::string> Win32TextFileFactory::ReadAll(const std::string& path) {
  const std::wstring wide = Utf16(path);
  if (wide.empty()) return std::nullopt;
  HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::string> bytes;
  LARGE_INTEGER size{};
  if (OnDisk(file) && ::GetFileSizeEx(file, &size)) {
    bytes.emplace();
    // One byte more for the CR that a last line without a line end gets, so that making the
    // upload text in place never copies the file.
    if (size.QuadPart > 0) bytes->reserve(static_cast<size_t>(size.QuadPart) + 1);
    // On the heap: a 64 KiB frame trips mingw's unwind tables at -O2.
    std::vector<char> chunk(65536);
    for (;;) {
      DWORD n = 0;
      if (!::ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &n, nullptr)) {
        bytes.reset();
        break;
      }
      if (n == 0) break;
      bytes->append(chunk.data(), n);
    }
  }
  ::CloseHandle(file);
  return bytes;
}

}  // namespace quorvel
