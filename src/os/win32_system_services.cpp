// SPDX-License-Identifier: MIT
// The system's services on Windows.
#include "os/process_signals.h"
#include "os/system_clock.h"
#include "os/system_services.h"
#include "os/system_sound.h"
#include "os/win32_child_process.h"
#include "os/win32_receive_folder.h"
#include "os/win32_record_file.h"
#include "os/win32_sound.h"
#include "os/win32_text_file.h"

namespace quorvel {

std::unique_ptr<Clock> MakeSystemClock() { return std::make_unique<SystemClock>(); }

std::unique_ptr<Sound> MakeSystemSound(Clock& clock, std::function<void()> fallback) {
  return std::make_unique<SystemSound>(clock, std::move(fallback), PlayWaveOutTone);
}

std::unique_ptr<TextFileFactory> MakeTextFiles() { return std::make_unique<Win32TextFileFactory>(); }
std::unique_ptr<RecordFileFactory> MakeRecordFiles() { return std::make_unique<Win32RecordFileFactory>(); }
std::unique_ptr<ChildProcess> MakeChildProcess() { return std::make_unique<Win32ChildProcess>(); }
std::unique_ptr<ReceiveFolder> MakeReceiveFolder() { return std::make_unique<Win32ReceiveFolder>(); }

// A write into a pipe nobody reads fails with ERROR_NO_DATA, and no file-size signal exists:
// nothing to set.
void IgnoreWriteSignals() {}

}  // namespace quorvel
