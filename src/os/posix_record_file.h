// SPDX-License-Identifier: MIT
// Recording files over open(2)/write(2)/read(2), and the wall clock that dates their records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "os/system_services.h"
#include "platform/record_file.h"

namespace quorvel {

// Regular files only, opened without ever blocking; each Append is one write that reaches the
// file at once, and one that fails is cut off again, so the file keeps only whole records.
class PosixRecordFileFactory final : public RecordFileFactory {
 public:
  std::unique_ptr<RecordFile> Create(const std::string& path, std::string& why) override;
};

// OpenRegularFile, StandardInput, ReplaceFault and WallClockMicros: os/system_services.h.

}  // namespace quorvel
