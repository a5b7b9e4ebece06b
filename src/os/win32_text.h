// SPDX-License-Identifier: MIT
// Text at the edge of the Win32 calls: UTF-8 in the core, UTF-16 at the call, and the system's
// words for an error code.
#pragma once

#include <cstdint>
#include <string>

namespace quorvel {

// An empty result for text that is not UTF-8, so that a mangled name never reaches a call.
std::wstring Utf16(const std::string& utf8);
std::string Utf8(const std::wstring& wide);
// FormatMessageW's text for a GetLastError code, as one line without its closing full stop.
std::string SystemErrorText(uint32_t code);
// The text for the calling thread's GetLastError now.
std::string LastErrorText();

}  // namespace quorvel
