// SPDX-License-Identifier: MIT
// A POSIX process inherits its terminal's descriptors: nothing to attach.
#include "os/parent_console.h"

namespace quorvel {

void AttachParentConsole() {}

}  // namespace quorvel
