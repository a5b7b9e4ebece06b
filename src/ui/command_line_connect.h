// SPDX-License-Identifier: MIT
// The port named on the command line: connected as if typed at CONNECT, and a failure of that
// first try told on a stream too, for whoever started the program from a shell.
#pragma once

#include <cstdio>
#include <string>

namespace quorvel {

class TForm1;

// The window's connect command with the text; the messages shown before the prompt opens go to
// err as well, one "quorvel: " line per line of the box. An open that failed with no reason in
// its message gets the system's one on a second line, in the window and on err alike. With
// exitOnFail a connect that fails says why on err alone and ends the program with status 1.
void ConnectFromCommandLine(TForm1& form, const std::string& text, std::FILE* err, bool exitOnFail = false);

}  // namespace quorvel
