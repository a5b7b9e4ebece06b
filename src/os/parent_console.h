// SPDX-License-Identifier: MIT
// The console of whoever started the program, for its command line's output and errors.
#pragma once

namespace quorvel {

// First thing in main. Windows starts the program without a console of its own (from the Start
// menu no console window opens); started from a console, it writes its --help, --list and errors
// there, and hears that console's close. Output the parent redirected stays where it goes. A POSIX
// process has its terminal already: nothing to do.
void AttachParentConsole();

}  // namespace quorvel
