// SPDX-License-Identifier: MIT
// The system's services on POSIX systems.
#include "os/posix_child_process.h"
#include "os/posix_receive_folder.h"
#include "os/posix_record_file.h"
#include "os/posix_text_file.h"
#include "os/system_clock.h"
#include "os/system_services.h"
#include "os/system_sound.h"

namespace quorvel {

std::unique_ptr<Clock> MakeSystemClock() { return std::make_unique<SystemClock>(); }

std::unique_ptr<Sound> MakeSystemSound(Clock& clock, std::function<void()> fallback) {
  return std::make_unique<SystemSound>(clock, std::move(fallback));
}

std::unique_ptr<TextFileFactory> MakeTextFiles() { return std::make_unique<PosixTextFileFactory>(); }
std::unique_ptr<RecordFileFactory> MakeRecordFiles() { return std::make_unique<PosixRecordFileFactory>(); }
std::unique_ptr<ChildProcess> MakeChildProcess() { return std::make_unique<PosixChildProcess>(); }
std::unique_ptr<ReceiveFolder> MakeReceiveFolder() { return std::make_unique<PosixReceiveFolder>(); }

}  // namespace quorvel
