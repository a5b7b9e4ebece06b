// SPDX-License-Identifier: MIT
// What the stream benchmarks share: the text a peer sends, its writer, and the log kept in memory.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/text_file.h"

namespace quorvel::bench {

// The log tap into memory, so the text that arrived can be compared with the text sent.
class MemoryFile final : public TextFile {
 public:
  explicit MemoryFile(std::string* out) : out_(out) {}
  bool Write(uint8_t byte) override {
    out_->push_back(static_cast<char>(byte));
    return true;
  }
  bool Close() override { return true; }

 private:
  std::string* out_;
};

// Lines of typical peer output with a running number, so a loss or repeat changes the text.
inline std::string NumberedLines(size_t bytes) {
  std::string text;
  text.reserve(bytes + 80);
  for (int line = 0; text.size() < bytes; ++line)
    text += "10 PRINT \"line " + std::to_string(line) + " of the listing\": GOTO 10: REM padding to sixty\r\n";
  text.resize(bytes);
  return text;
}

// All of bytes into a blocking descriptor, as a peer that sends as fast as the line takes it.
inline void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace quorvel::bench
