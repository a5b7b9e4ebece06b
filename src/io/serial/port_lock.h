// SPDX-License-Identifier: MIT
// Exclusive use of a serial port, the way Linux serial programs agree on it.
#pragma once

#include <sys/types.h>

#include <istream>
#include <string>
#include <vector>

namespace quorvel {

// flock, a UUCP lock file (LCK..ttyUSB0) in the first of lockDirs that takes one, and a look at
// who else has the device open, in that order. 0 when all agree, else an errno value (EBUSY
// with holder naming who has the port: "locked by process 4242 (picocom)" for an flock or a
// lock file, "held by process 4242 (cat)" for an open descriptor). lockPath is the lock file
// taken, empty for none.
int TakeExclusiveUse(int fd, const std::string& path, const std::vector<std::string>& lockDirs, std::string& lockPath,
                     std::string& holder);

// Who has a device whose open was refused as busy (exclusive mode set by an opener): another
// process that has it open, as holder text; empty when none can be seen.
std::string BusyDeviceHolder(const std::string& path);

// The owner of an flock on the file (device numbers and inode of the file system entry) in the
// text of /proc/locks; 0 when none is listed. Waiters are not owners.
pid_t FlockHolderIn(std::istream& locks, unsigned devMajor, unsigned devMinor, unsigned long long inode);

}  // namespace quorvel
