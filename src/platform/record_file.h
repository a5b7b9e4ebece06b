// SPDX-License-Identifier: MIT
// The files of a session recording: written a whole record at a time, read back as a stream.
// Failures are reported, never thrown.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace quorvel {

// Every Append reaches the file before it returns, so another program may follow the file.
class RecordFile {
 public:
  virtual ~RecordFile() = default;
  // False when not every byte could be written; the file then ends where the last Append that
  // succeeded left it, and Error() tells why.
  virtual bool Append(const std::string& bytes) = 0;
  // Safe to call twice.
  virtual bool Close() = 0;
  virtual std::string Error() const = 0;
};

class RecordFileFactory {
 public:
  virtual ~RecordFileFactory() = default;
  // Creates the file empty (replacing one that exists); null, with the reason in why, when it
  // cannot be created.
  virtual std::unique_ptr<RecordFile> Create(const std::string& path, std::string& why) = 0;
};

// Bytes read in order, from a file or a stream.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to size bytes; count 0 at the end. False on a failure, with the reason in Error().
  virtual bool Read(char* buffer, size_t size, size_t& count) = 0;
  virtual std::string Error() const = 0;
};

}  // namespace quorvel
