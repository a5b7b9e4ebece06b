// SPDX-License-Identifier: MIT
// The system's requests to end the session (a terminal's SIGTERM, SIGINT and SIGHUP; on Windows
// the console's close and Ctrl+C, logoff and shutdown), noted where they arrive and handed to
// the window's event loop, so the window closes in order and the log is written out.
#pragma once

#include <functional>

namespace quorvel {

// How a request reaches the window. Post may be called from any thread and only hands the
// request to the event loop; CloseNow runs on the window's thread, for a system that ends the
// process as soon as its message returns. Each ends with ShutdownDone once the window has closed.
struct ShutdownHooks {
  std::function<void()> Post;
  std::function<void()> CloseNow;
};

// Installs the handlers. A request that comes before the window is there is acted on once it is.
void InstallShutdownRequests();

// The last request as the signal number it stands for (the exit status is 128 plus it), 0 while
// none has come.
int CaughtShutdownRequest();

// A descriptor that turns readable when a request has come, for the event loop to watch; -1
// where requests come through the hooks instead. DrainShutdownNotes empties it.
int ShutdownDescriptor();
void DrainShutdownNotes();

// Empty hooks stop the telling (the window is going).
void SetShutdownHooks(ShutdownHooks hooks);

// The window has closed and written everything out: a system that waits for the answer (a
// console that is closing) may go on ending the process.
void ShutdownDone();

}  // namespace quorvel
