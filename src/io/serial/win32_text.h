// SPDX-License-Identifier: MIT
// UTF-8, the core's text, and UTF-16, what the Win32 calls take.
#pragma once

#include <string>

namespace quorvel {

// Malformed input becomes U+FFFD rather than being cut short.
std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);

}  // namespace quorvel
