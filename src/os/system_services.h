// SPDX-License-Identifier: MIT
// The system's services for the window, made without naming the system: one definition of each
// in posix_system_services.cpp, one in win32_system_services.cpp. Paths are UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/receive_folder.h"
#include "platform/record_file.h"
#include "platform/sound.h"
#include "platform/text_file.h"

namespace quorvel {

// The monotonic millisecond clock.
std::unique_ptr<Clock> MakeSystemClock();
// The bell; where no tone can play, fallback is called instead (from a thread of the bell's own).
std::unique_ptr<Sound> MakeSystemSound(Clock& clock, std::function<void()> fallback);
std::unique_ptr<TextFileFactory> MakeTextFiles();
std::unique_ptr<RecordFileFactory> MakeRecordFiles();
std::unique_ptr<ChildProcess> MakeChildProcess();
std::unique_ptr<ReceiveFolder> MakeReceiveFolder();

// The full path of an executable program of that name on PATH, or empty.
std::string FindOnPath(const std::string& name);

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
