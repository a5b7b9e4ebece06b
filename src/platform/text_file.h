// SPDX-License-Identifier: MIT
// Files of the system: a buffered output file (the log) and whole-file reads (the upload).
// A buffered output file: bytes reach the disk when the buffer is full and another byte follows,
// or at Close. Failures are reported, never thrown.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quorvel {

class TextFile {
 public:
  virtual ~TextFile() = default;
  // False when the byte (or the buffer it had to flush first) could not be written.
  virtual bool Write(uint8_t byte) = 0;
  // Writes out what is buffered and closes; false on a failure. Safe to call twice.
  virtual bool Close() = 0;
};

class TextFileFactory {
 public:
  virtual ~TextFileFactory() = default;
  // Creates the file empty (replacing one that exists); null when it cannot be created.
  virtual std::unique_ptr<TextFile> Create(const std::string& path) = 0;
  // Opens the file to write after what it holds (creating it when missing); null when it cannot.
  virtual std::unique_ptr<TextFile> Append(const std::string& path) {
    (void)path;
    return nullptr;
  }
  // The whole of a regular file, as bytes; nothing when it cannot be read whole, is not a
  // regular file (a device or FIFO could block or never end) or is locked for writing.
  virtual std::optional<std::string> ReadAll(const std::string& path) = 0;
};

}  // namespace quorvel
