// SPDX-License-Identifier: MIT
// Log files over open(2)/write(2), and whole-file reads for the upload.
#pragma once

#include <cstddef>
#include <string>

#include "platform/text_file.h"

namespace quorvel {

// Creates path for writing without ever blocking, and keeps it only when it is a regular file,
// emptied; the descriptor, or -1 with the reason in why.
int CreateRegularFile(const std::string& path, std::string* why = nullptr, bool keep = false);

// POSIX files with a 128-byte write buffer; others may read the file while it is written.
class PosixTextFileFactory final : public TextFileFactory {
 public:
  static constexpr size_t BufferSize = 128;
  std::unique_ptr<TextFile> Create(const std::string& path) override;
  std::unique_ptr<TextFile> Append(const std::string& path) override;
  // A shared lock keeps cooperating writers out while the file is read.
  std::optional<std::string> ReadAll(const std::string& path) override;
};

}  // namespace quorvel
