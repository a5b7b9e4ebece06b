// SPDX-License-Identifier: MIT
// UTF-8 and UTF-16 through MultiByteToWideChar, error texts through FormatMessageW.
#include "os/win32_text.h"

#include <windows.h>

namespace quorvel {

std::wstring Utf16(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  // The length is passed explicitly, so no terminator is counted: "é" (2 bytes) gives n = 1,
  // exactly the size of the result.
  const int size = static_cast<int>(utf8.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), n);
  return wide;
}

// Measures, then converts, like Utf16, but without an error flag: an unpaired surrogate becomes
// U+FFFD instead of emptying the result.
std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string utf8(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), n, nullptr, nullptr);
  return utf8;
}

std::string SystemErrorText(uint32_t code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system stores its own buffer's address in text, hence the cast;
  // LocalFree must release it after the copy.
  const DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  if (text != nullptr) ::LocalFree(text);
  // Strips in whatever order they come: "Access is denied.\r\n" becomes "Access is denied".
  while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ' || wide.back() == L'.'))
    wide.pop_back();
  if (wide.empty()) return "system error " + std::to_string(code);
  return Utf8(wide);
}

// The code is read before SystemErrorText makes any call that could overwrite it.
std::string LastErrorText() { return SystemErrorText(::GetLastError()); }

}  // namespace quorvel
