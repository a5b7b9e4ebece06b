// SPDX-License-Identifier: MIT
// Win32ReceiveFolder: CreateDirectoryW with an access list of the user alone, FindFirstFileExW
// without following reparse points, MoveFileExW without MOVEFILE_REPLACE_EXISTING.
#include "os/win32_receive_folder.h"

#include <windows.h>
// after windows.h, whose types it uses
#include <sddl.h>

#include <random>
#include <vector>

#include "os/win32_text.h"

namespace quorvel {
namespace {

constexpr int MaxDepth = 8;
constexpr int RemoveDepth = 64;
constexpr int MaxNumber = 999;
constexpr int NameTries = 16;

std::wstring FreshName() {
  static const wchar_t Hex[] = L"0123456789abcdef";
  std::random_device random;
  std::wstring name = L".quorvel-receive-";
  for (int i = 0; i < 12; ++i) name.push_back(Hex[random() & 0xF]);
  return name;
}

std::wstring Join(const std::wstring& dir, const std::wstring& name) {
  return dir + (dir.empty() || dir.back() == L'\\' || dir.back() == L'/' ? L"" : L"\\") + name;
}

// The user's own SID as text, for an access list that names only them.
std::wstring UserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return std::wstring();
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  std::wstring sid;
  wchar_t* text = nullptr;
  if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
      ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    sid = text;
    ::LocalFree(text);
  }
  ::CloseHandle(token);
  return sid;
}

// A new folder whose access list is protected from the parent's and lets in the user alone.
bool MakePrivateFolder(const std::wstring& path, DWORD& error) {
  const std::wstring sid = UserSid();
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + sid + L")";
  if (sid.empty() ||
      !::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    error = ::GetLastError();
    return false;
  }
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  const bool made = ::CreateDirectoryW(path.c_str(), &attributes) != 0;
  error = made ? 0 : ::GetLastError();
  ::LocalFree(descriptor);
  return made;
}

struct Entry {
  std::wstring Name;
  DWORD Attributes;
  int64_t Size;
};

// The entries of a folder, read whole before any of them moves.
bool Entries(const std::wstring& dir, std::vector<Entry>& entries, DWORD& error) {
  WIN32_FIND_DATAW found{};
  HANDLE find = ::FindFirstFileExW(Join(dir, L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND;
  }
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    entries.push_back({name, found.dwFileAttributes,
                       static_cast<int64_t>((static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow)});
  } while (::FindNextFileW(find, &found));
  error = ::GetLastError();
  ::FindClose(find);
  return error == ERROR_NO_MORE_FILES;
}

// What the entry is now, looked at through a handle on it rather than on what it points to.
bool AttributesNow(const std::wstring& path, DWORD& attributes, int64_t& size, DWORD& error) {
  HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = ::GetLastError();
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = ::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info);
  error = ok ? 0 : ERROR_BAD_FILE_TYPE;
  ::CloseHandle(h);
  attributes = info.dwFileAttributes;
  size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  return ok;
}

// The shell asks before it runs a file marked as from elsewhere, as it does for a download.
void MarkAsReceived(const std::wstring& path) {
  HANDLE h = ::CreateFileW((path + L":Zone.Identifier").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;  // a file system without streams keeps no mark
  static const char Mark[] = "[ZoneTransfer]\r\nZoneId=3\r\n";
  DWORD n = 0;
  ::WriteFile(h, Mark, sizeof Mark - 1, &n, nullptr);
  ::CloseHandle(h);
}

// Everything below dir; a reparse point goes itself, never what it points to.
bool RemoveBelow(const std::wstring& dir, int depth) {
  std::vector<Entry> entries;
  DWORD error = 0;
  if (depth > RemoveDepth || !Entries(dir, entries, error)) return false;
  bool all = true;
  for (const Entry& e : entries) {
    const std::wstring path = Join(dir, e.Name);
    if (e.Attributes & FILE_ATTRIBUTE_READONLY)
      ::SetFileAttributesW(path.c_str(), e.Attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    if (e.Attributes & FILE_ATTRIBUTE_DIRECTORY) {
      if ((e.Attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && !RemoveBelow(path, depth + 1)) all = false;
      if (!::RemoveDirectoryW(path.c_str())) all = false;
    } else if (!::DeleteFileW(path.c_str())) {
      all = false;
    }
  }
  return all;
}

}  // namespace

Win32ReceiveFolder::~Win32ReceiveFolder() {
  if (!privatePath_.empty()) Remove();
  Release();
}

void Win32ReceiveFolder::Release() {
  if (target_ != nullptr) ::CloseHandle(target_);
  target_ = nullptr;
  privatePath_.clear();
}

bool Win32ReceiveFolder::Prepare(const std::string& target) {
  if (target_ != nullptr) {
    error_ = "a receive folder is in use already";
    return false;
  }
  const std::wstring wide = Utf16(target);
  if (wide.empty()) {
    error_ = target + ": not a folder name";
    return false;
  }
  // No FILE_SHARE_DELETE: while it is held the folder can be neither renamed nor removed.
  HANDLE dir = ::CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  if (dir == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(dir, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error_ = target + ": " + (dir == INVALID_HANDLE_VALUE ? LastErrorText() : SystemErrorText(ERROR_DIRECTORY));
    if (dir != INVALID_HANDLE_VALUE) ::CloseHandle(dir);
    return false;
  }
  target_ = dir;
  targetPath_ = wide;
  DWORD error = ERROR_ALREADY_EXISTS;
  for (int i = 0; i < NameTries && error == ERROR_ALREADY_EXISTS; ++i) {
    const std::wstring path = Join(wide, FreshName());
    if (MakePrivateFolder(path, error)) privatePath_ = path;
  }
  if (privatePath_.empty()) {
    error_ = target + ": " + SystemErrorText(error);
    Release();
    return false;
  }
  path_ = Utf8(privatePath_);
  return true;
}

DeliveryReport Win32ReceiveFolder::Deliver() {
  DeliveryReport report;
  if (privatePath_.empty()) return report;
  Collect(privatePath_, std::string(), 0, report);
  report.LeftOver = Remove();
  Release();
  return report;
}

void Win32ReceiveFolder::Collect(const std::wstring& dir, const std::string& prefix, int depth,
                                 DeliveryReport& report) {
  std::vector<Entry> entries;
  DWORD error = 0;
  if (!Entries(dir, entries, error)) {
    report.Refused.push_back({prefix.empty() ? std::string(".") : prefix, SystemErrorText(error)});
    return;
  }
  for (const Entry& e : entries) {
    const std::string shown = prefix + Utf8(e.Name);
    const std::wstring path = Join(dir, e.Name);
    DWORD attributes = 0;
    int64_t size = 0;
    if (!AttributesNow(path, attributes, size, error)) {
      report.Refused.push_back({shown, SystemErrorText(error)});
    } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      report.Refused.push_back({shown + ((attributes & FILE_ATTRIBUTE_DIRECTORY) ? "/" : ""), "a link"});
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (depth >= MaxDepth) {
        report.Refused.push_back({shown + "/", "folders nested too deep"});
        continue;
      }
      Collect(path, shown + "/", depth + 1, report);
    } else if (attributes & (FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_OFFLINE)) {
      report.Refused.push_back({shown, "not a plain file"});
    } else {
      MarkAsReceived(path);
      Move(path, e.Name, shown, size, report);
    }
  }
}

void Win32ReceiveFolder::Move(const std::wstring& from, const std::wstring& name, const std::string& shown,
                              int64_t size, DeliveryReport& report) {
  for (int number = -1; number <= MaxNumber; ++number) {
    const std::wstring to = number < 0 ? name : name + L"." + std::to_wstring(number);
    // No MOVEFILE_REPLACE_EXISTING: a name that is taken fails; no MOVEFILE_COPY_ALLOWED: the
    // file stays on its volume.
    if (::MoveFileExW(from.c_str(), Join(targetPath_, to).c_str(), 0)) {
      report.Written.push_back({Utf8(to), shown, size});
      return;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
      report.Refused.push_back({shown, SystemErrorText(error)});
      return;
    }
  }
  report.Refused.push_back({shown, "its name and all its numbered names are taken"});
}

std::string Win32ReceiveFolder::Remove() {
  const bool emptied = RemoveBelow(privatePath_, 0);
  if (emptied && ::RemoveDirectoryW(privatePath_.c_str())) return std::string();
  return path_ + (emptied ? ": " + LastErrorText() : std::string(": not everything in it could be removed"));
}

}  // namespace quorvel
