// SPDX-License-Identifier: MIT
// The timestamped log: beside the log, which stays byte for byte what character output gave it,
// a copy whose every line starts with the time its first character arrived.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/text_file.h"

namespace quorvel {

// "dir/session.log" -> "dir/session.timestamped.log"; a name without an extension gets
// ".timestamped" at its end.
std::string TimestampedPath(const std::string& path);

// Writes every byte to the log; the copy gets the same bytes with stamp() before each line's
// first byte. The log's result is the answer: a copy that fails is let go, the log goes on.
class TimestampedLog final : public TextFile {
 public:
  TimestampedLog(std::unique_ptr<TextFile> exact, std::unique_ptr<TextFile> timed, std::function<std::string()> stamp);
  ~TimestampedLog() override;
  bool Write(uint8_t byte) override;
  bool Close() override;

 private:
  std::unique_ptr<TextFile> exact_;
  std::unique_ptr<TextFile> timed_;
  std::function<std::string()> stamp_;
  bool lineStart_ = true;
};

// The files of the system, with the logs made timestamped while that is on; everything else
// passes through as it is.
class TimestampLogFiles final : public TextFileFactory {
 public:
  TimestampLogFiles(TextFileFactory& files, std::function<std::string()> stamp);
  void SetEnabled(bool on) { enabled_ = on; }
  bool Enabled() const { return enabled_; }
  std::unique_ptr<TextFile> Create(const std::string& path) override;
  std::unique_ptr<TextFile> Append(const std::string& path) override;
  std::optional<std::string> ReadAll(const std::string& path) override { return files_.ReadAll(path); }

 private:
  std::unique_ptr<TextFile> Timed(std::unique_ptr<TextFile> exact, const std::string& path, bool append);

  TextFileFactory& files_;
  std::function<std::string()> stamp_;
  bool enabled_ = false;
};

}  // namespace quorvel
