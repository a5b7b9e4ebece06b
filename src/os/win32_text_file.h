// SPDX-License-Identifier: MIT
// Log files and whole-file reads over CreateFileW, with UTF-16 paths.
#pragma once

#include <cstddef>
#include <string>

#include "platform/text_file.h"

namespace quorvel {

// Opens path for writing and keeps it only when it is a file on a disk (not a pipe, a device or
// a folder), emptied; its handle, or null with the reason in why.
void* CreateRegularFileHandle(const std::string& path, std::string* why = nullptr, bool keep = false);

// Files with a 128-byte write buffer; others may read the file while it is written.
class Win32TextFileFactory final : public TextFileFactory {
 public:
  static constexpr size_t BufferSize = 128;
  std::unique_ptr<TextFile> Create(const std::string& path) override;
  std::unique_ptr<TextFile> Append(const std::string& path) override;
  // Shared for reading only: a file another program holds open for writing is not read.
  std::optional<std::string> ReadAll(const std::string& path) override;
};

}  // namespace quorvel
