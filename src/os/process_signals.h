// SPDX-License-Identifier: MIT
// Signal dispositions the process sets once at start, before it writes any file or port.
#pragma once

namespace quorvel {

// A write past the file-size limit (SIGXFSZ) or into a pipe or socket nobody reads (SIGPIPE)
// then fails with EFBIG or EPIPE like any other write fault instead of ending the process.
void IgnoreWriteSignals();

}  // namespace quorvel
