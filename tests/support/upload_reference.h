// SPDX-License-Identifier: MIT
// Plain, slow forms of the upload text rules, to check the one-pass code against (tests, fuzzer).
#pragma once

#include <string>
#include <vector>

namespace quorvel::reference {

// The repeated search from the start, then LF to CR, then control bytes removed back to front.
inline std::string Normalise(std::string s) {
  for (size_t at = s.find("\r\n"); at != std::string::npos; at = s.find("\r\n")) s.replace(at, 2, "\r");
  for (char& c : s)
    if (c == '\n') c = '\r';
  for (size_t i = s.size(); i-- > 0;) {
    const auto u = static_cast<unsigned char>(s[i]);
    if (u < 13 || (u > 13 && u < 32)) s.erase(i, 1);
  }
  return s;
}

// The text up to its NUL cut into a list of lines, then joined with CR LF after each.
inline std::string FileLines(const std::string& bytes) {
  const std::string text = bytes.substr(0, bytes.find('\0'));
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.push_back(line);
      line.clear();
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += text[i];
    }
  }
  if (!line.empty()) lines.push_back(line);
  std::string joined;
  for (const auto& l : lines) joined += l + "\r\n";
  return joined;
}

}  // namespace quorvel::reference
