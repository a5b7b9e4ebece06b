// SPDX-License-Identifier: MIT
// Recording files over CreateFileW/WriteFile/ReadFile, with UTF-16 paths.
#pragma once

#include <memory>
#include <string>

#include "platform/record_file.h"

namespace quorvel {

// Files of a disk only; each Append is written through at once, and one that fails is cut off
// again, so the file keeps only whole records.
class Win32RecordFileFactory final : public RecordFileFactory {
 public:
  std::unique_ptr<RecordFile> Create(const std::string& path, std::string& why) override;
};

}  // namespace quorvel
