// SPDX-License-Identifier: MIT
// TimestampedLog and its factory.
#include "transfer/timestamp_log.h"

#include <utility>

namespace quorvel {

std::string TimestampedPath(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.find_last_of('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string::npos || dot <= base) return path + ".timestamped";
  return path.substr(0, dot) + ".timestamped" + path.substr(dot);
}

TimestampedLog::TimestampedLog(std::unique_ptr<TextFile> exact, std::unique_ptr<TextFile> timed,
                               std::function<std::string()> stamp)
    : exact_(std::move(exact)), timed_(std::move(timed)), stamp_(std::move(stamp)) {}

TimestampedLog::~TimestampedLog() { Close(); }

bool TimestampedLog::Write(uint8_t byte) {
  if (timed_) {
    bool ok = true;
    if (lineStart_)
      for (const char c : stamp_()) ok = ok && timed_->Write(static_cast<uint8_t>(c));
    ok = ok && timed_->Write(byte);
    lineStart_ = byte == '\n';
    if (!ok) {
      timed_->Close();
      timed_.reset();
    }
  }
  return exact_->Write(byte);
}

bool TimestampedLog::Close() {
  if (timed_) timed_->Close();
  timed_.reset();
  return exact_ ? exact_->Close() : true;
}

TimestampLogFiles::TimestampLogFiles(TextFileFactory& files, std::function<std::string()> stamp)
    : files_(files), stamp_(std::move(stamp)) {}

std::unique_ptr<TextFile> TimestampLogFiles::Timed(std::unique_ptr<TextFile> exact, const std::string& path,
                                                   bool append) {
  if (!exact || !enabled_) return exact;
  const std::string beside = TimestampedPath(path);
  std::unique_ptr<TextFile> timed = append ? files_.Append(beside) : files_.Create(beside);
  return std::make_unique<TimestampedLog>(std::move(exact), std::move(timed), stamp_);
}

std::unique_ptr<TextFile> TimestampLogFiles::Create(const std::string& path) {
  return Timed(files_.Create(path), path, false);
}

std::unique_ptr<TextFile> TimestampLogFiles::Append(const std::string& path) {
  return Timed(files_.Append(path), path, true);
}

}  // namespace quorvel
