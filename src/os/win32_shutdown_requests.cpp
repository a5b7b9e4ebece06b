// SPDX-License-Identifier: MIT
// Ending requests on Windows: the console's events (Ctrl+C, Ctrl+Break, its window closed, logoff
// and shutdown for a console program) come on a thread of their own; a hidden top-level window
// of the window's thread gets logoff and shutdown for a windowed one (WM_QUERYENDSESSION, then
// WM_ENDSESSION, after which the process ends as soon as the message returns).
#include <windows.h>

#include <csignal>
#include <mutex>
#include <utility>

#include "os/shutdown_requests.h"

namespace quorvel {
namespace {

// A closing console waits this long for the answer before Windows ends the process (it gives 5 s).
constexpr DWORD CloseWaitMs = 4500;

std::mutex mutex;
ShutdownHooks hooks;
bool pending = false;  // a request came while no hooks were set
volatile LONG caught = 0;
HANDLE doneEvent = nullptr;

void Note(int signo) { InterlockedExchange(&caught, signo); }

// From any thread: hand the request on, or keep it for the hooks to come.
void Post() {
  std::function<void()> post;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (!hooks.Post) {
      pending = true;
      return;
    }
    post = hooks.Post;
  }
  post();
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: Note(SIGINT); break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: Note(SIGTERM); break;
    default: return FALSE;
  }
  if (doneEvent != nullptr) ResetEvent(doneEvent);
  Post();
  // Ctrl+C leaves the process running until the window has closed; the others end it when this
  // returns, so they wait for the log to be written out.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && doneEvent != nullptr)
    WaitForSingleObject(doneEvent, CloseWaitMs);
  return TRUE;
}

LRESULT CALLBACK SessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_QUERYENDSESSION) return TRUE;
  if (message == WM_ENDSESSION) {
    if (wParam != FALSE) {
      Note(SIGTERM);
      std::function<void()> closeNow;
      {
        const std::lock_guard<std::mutex> lock(mutex);
        closeNow = hooks.CloseNow;
        if (!closeNow) pending = true;
      }
      if (closeNow) closeNow();
    }
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

void InstallShutdownRequests() {
  if (doneEvent != nullptr) return;
  doneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  // Not a message-only window: those are left out of the session's broadcasts.
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = SessionWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"QuorvelSessionEnd";
  if (RegisterClassW(&windowClass) != 0)
    CreateWindowExW(0, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, windowClass.hInstance,
                    nullptr);
}

int CaughtShutdownRequest() { return static_cast<int>(InterlockedCompareExchange(&caught, 0, 0)); }

int ShutdownDescriptor() { return -1; }

void DrainShutdownNotes() {}

void SetShutdownHooks(ShutdownHooks newHooks) {
  std::function<void()> post;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    hooks = std::move(newHooks);
    if (pending && hooks.Post) {
      pending = false;
      post = hooks.Post;
    }
  }
  if (post) post();
}

void ShutdownDone() {
  if (doneEvent != nullptr) SetEvent(doneEvent);
}

}  // namespace quorvel
