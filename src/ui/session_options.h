// SPDX-License-Identifier: MIT
// The command line's session options: --record, --replay with --speed, and the headless
// --render with its own options. Kept apart from the rest of the command line.
#pragma once

#include <QCommandLineParser>
#include <optional>
#include <string>

#include "ui/headless_render.h"

namespace quorvel {

class TForm1;

struct SessionOptions {
  std::string RecordPath;  // record from the start into this file
  std::string ReplayPath;  // play this recording into the window, the port closed
  double Speed = 1.0;      // the replay's pace: 2 twice as fast, 0 all at once
  std::optional<RenderRequest> Render;
};

void AddSessionOptions(QCommandLineParser& parser);
// Reads them from a parsed command line; portGiven tells whether a port to connect to was
// named. The usage fault, or empty.
std::string ReadSessionOptions(const QCommandLineParser& parser, bool portGiven, SessionOptions& options);

// Work that ends the program before any window: --render, and a --replay file that cannot be
// played. The exit status, with the one line of why on standard error.
std::optional<int> RunWithoutWindow(const SessionOptions& options);
// In the window, before it shows: the recording or the replay asked for. False, with the one
// line of why on standard error, when the recording's file cannot be created.
bool StartSession(TForm1& form, const SessionOptions& options);

}  // namespace quorvel
