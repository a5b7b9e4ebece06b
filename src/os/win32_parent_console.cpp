// SPDX-License-Identifier: MIT
// A windowed program borrowing its parent's console: AttachConsole, then the C streams pointed
// at it where the parent left them unconnected.
#include <windows.h>

#include <cstdio>

#include "os/parent_console.h"

namespace quorvel {
namespace {

// A handle the parent gave (a file, a pipe, its console already) is kept: only a stream with
// none goes to the console.
bool Unconnected(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle == nullptr || handle == INVALID_HANDLE_VALUE || GetFileType(handle) == FILE_TYPE_UNKNOWN;
}

}  // namespace

void AttachParentConsole() {
  const bool out = Unconnected(STD_OUTPUT_HANDLE), err = Unconnected(STD_ERROR_HANDLE),
             in = Unconnected(STD_INPUT_HANDLE);
  // Started from the Start menu or Explorer there is no parent console, and none is made.
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  // The CRT set its streams up before main, from the handles the process had then.
  if (out && std::freopen("CONOUT$", "w", stdout) != nullptr) std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  if (err && std::freopen("CONOUT$", "w", stderr) != nullptr) std::setvbuf(stderr, nullptr, _IONBF, 0);
  if (in) (void)std::freopen("CONIN$", "r", stdin);
}

}  // namespace quorvel
