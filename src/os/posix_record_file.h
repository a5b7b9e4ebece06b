// SPDX-License-Identifier: MIT
// Recording files over open(2)/write(2)/read(2), and the wall clock that dates their records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/record_file.h"

namespace quorvel {

// Regular files only, opened without ever blocking; each Append is one write that reaches the
// file at once, and one that fails is cut off again, so the file keeps only whole records.
class PosixRecordFileFactory final : public RecordFileFactory {
 public:
  std::unique_ptr<RecordFile> Create(const std::string& path, std::string& why) override;
};

// A regular file to read, opened without blocking (a FIFO is refused, not waited on); null, with
// the reason in why, when it cannot be read.
std::unique_ptr<ByteSource> OpenRegularFile(const std::string& path, std::string& why);
// Standard input, whatever it is (a pipe, a file, a terminal): the caller asked for it.
std::unique_ptr<ByteSource> StandardInput();

// Why a picture or another whole file may not be written at output in place of what is there:
// it is the file input names (through any link; "-" names standard input), or something other
// than a regular file. Empty when it may (also when nothing is there yet, or input is no file).
std::string ReplaceFault(const std::string& output, const std::string& input);

// Microseconds since the epoch, as the system's wall clock says now.
int64_t WallClockMicros();

}  // namespace quorvel
