// Exclusive use of a serial port, the way Linux serial programs agree on it.
#pragma once

#include <string>
#include <vector>

namespace quorvel {

// flock, a UUCP lock file (LCK..ttyUSB0) in the first of lockDirs that takes one, and a look at
// who else has the device open, in that order. 0 when all agree, else an errno value (EBUSY
// with holder naming who has the port). lockPath is the lock file taken, empty for none.
int TakeExclusiveUse(int fd, const std::string& path, const std::vector<std::string>& lockDirs, std::string& lockPath,
                     std::string& holder);

}  // namespace quorvel
