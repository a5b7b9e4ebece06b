// SPDX-License-Identifier: MIT
// What the Windows adapters' file tests share: a path from UTF-8 text, as the adapters take it,
// and a file's bytes read back through the standard library, apart from the code under test.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace quorvel::test {

inline std::filesystem::path U8(const std::string& s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

inline std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace quorvel::test
