// SPDX-License-Identifier: MIT
// Win32ChildProcess: CreateProcessW on anonymous pipes, a thread per pipe; FindOnPath over PATH
// and PATHEXT.
#include "os/win32_child_process.h"

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cwctype>
#include <mutex>
#include <thread>

#include "os/system_services.h"
#include "os/win32_text.h"

namespace quorvel {
namespace {

constexpr size_t Chunk = 64 * 1024;
constexpr DWORD KilledStatus = 128 + 9;
// The input pipe holds next to nothing of its own, so that what the program never read is still
// in our buffer, and counted, when it ends.
constexpr DWORD InputPipeSize = 1;

// One direction of one pipe, between its thread and the caller.
struct Channel {
  std::mutex Lock;
  std::condition_variable Changed;
  std::string Bytes;    // read and not yet taken, or given and not yet written
  size_t InFlight = 0;  // bytes the input thread is writing now
  bool Ended = false;   // end of the output, or the input no longer read
  bool Quit = false;    // the owner is going
  HANDLE Pipe = INVALID_HANDLE_VALUE;
  HANDLE Thread = nullptr;  // the worker's own handle, for cancelling its waiting call
  std::thread Worker;
};

void ReadLoop(Channel& c) {
  std::vector<char> buffer(Chunk);
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(c.Lock);
      c.Changed.wait(hold, [&] { return c.Quit || c.Bytes.size() < Win32ChildProcess::BufferLimit; });
      if (c.Quit) break;
    }
    DWORD n = 0;
    const bool ok = ::ReadFile(c.Pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) != 0;
    std::lock_guard<std::mutex> hold(c.Lock);
    if (!ok) break;  // the program and all it started closed their ends, or we cancelled
    c.Bytes.append(buffer.data(), n);
  }
  std::lock_guard<std::mutex> hold(c.Lock);
  c.Ended = true;
}

void WriteLoop(Channel& c) {
  std::string chunk;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(c.Lock);
      c.Changed.wait(hold, [&] { return c.Quit || !c.Bytes.empty(); });
      if (c.Quit) break;
      chunk.assign(c.Bytes, 0, std::min(c.Bytes.size(), Chunk));
      c.Bytes.erase(0, chunk.size());
      c.InFlight = chunk.size();
    }
    size_t done = 0;
    bool ok = true;
    while (ok && done < chunk.size()) {
      DWORD n = 0;
      ok = ::WriteFile(c.Pipe, chunk.data() + done, static_cast<DWORD>(chunk.size() - done), &n, nullptr) != 0;
      done += n;
      std::lock_guard<std::mutex> hold(c.Lock);
      c.InFlight = chunk.size() - done;
    }
    if (!ok) break;
  }
  std::lock_guard<std::mutex> hold(c.Lock);
  c.Ended = true;
}

// The worker's handle, taken by the worker itself, so that a waiting call of its can be cancelled.
HANDLE OwnThread() {
  HANDLE self = nullptr;
  ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &self, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
  return self;
}

void StartWorker(Channel& c, void (*loop)(Channel&)) {
  std::mutex ready;
  std::condition_variable told;
  bool known = false;
  c.Worker = std::thread([&c, loop, &ready, &told, &known] {
    {
      std::lock_guard<std::mutex> hold(ready);
      c.Thread = OwnThread();
      known = true;
    }
    told.notify_one();
    loop(c);
  });
  std::unique_lock<std::mutex> hold(ready);
  told.wait(hold, [&] { return known; });
}

// Ends the worker: its waiting call is cancelled until it notices, then its pipe is closed.
void StopWorker(Channel& c) {
  if (c.Worker.joinable()) {
    {
      std::lock_guard<std::mutex> hold(c.Lock);
      c.Quit = true;
    }
    c.Changed.notify_all();
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(c.Lock);
        if (c.Ended) break;
      }
      if (c.Thread != nullptr) ::CancelSynchronousIo(c.Thread);
      ::Sleep(1);
    }
    c.Worker.join();
  }
  if (c.Thread != nullptr) ::CloseHandle(c.Thread);
  c.Thread = nullptr;
  if (c.Pipe != INVALID_HANDLE_VALUE) ::CloseHandle(c.Pipe);
  c.Pipe = INVALID_HANDLE_VALUE;
}

long Take(Channel& c, char* buffer, size_t size) {
  std::lock_guard<std::mutex> hold(c.Lock);
  if (c.Bytes.empty()) return c.Ended || !c.Worker.joinable() ? -1 : 0;
  const size_t n = std::min(size, c.Bytes.size());
  std::copy_n(c.Bytes.data(), n, buffer);
  c.Bytes.erase(0, n);
  c.Changed.notify_all();
  return static_cast<long>(n);
}

// A pipe whose one end the program inherits; ours stays out of every program started.
bool MakePipe(HANDLE& ours, HANDLE& theirs, bool theyRead) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!::CreatePipe(&read, &write, &inherit, theyRead ? InputPipeSize : 0)) return false;
  ours = theyRead ? write : read;
  theirs = theyRead ? read : write;
  ::SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
  return true;
}

bool Absolute(const std::wstring& dir) {
  return (dir.size() >= 3 && std::iswalpha(dir[0]) && dir[1] == L':' && (dir[2] == L'\\' || dir[2] == L'/')) ||
         (dir.size() >= 2 && dir[0] == L'\\' && dir[1] == L'\\');
}

bool PlainFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring Upper(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towupper(c));
  return s;
}

std::wstring Environment(const wchar_t* name) {
  const DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return std::wstring();
  std::wstring value(n, L'\0');
  const DWORD got = ::GetEnvironmentVariableW(name, value.data(), n);
  value.resize(got < n ? got : 0);
  return value;
}

std::vector<std::wstring> Split(const std::wstring& list) {
  std::vector<std::wstring> parts;
  size_t at = 0;
  while (at <= list.size()) {
    size_t end = list.find(L';', at);
    if (end == std::wstring::npos) end = list.size();
    std::wstring part = list.substr(at, end - at);
    // PATH entries may be quoted to hold a ';'.
    part.erase(std::remove(part.begin(), part.end(), L'"'), part.end());
    if (!part.empty()) parts.push_back(part);
    at = end + 1;
  }
  return parts;
}

}  // namespace

struct Win32ChildProcess::State {
  PROCESS_INFORMATION Process{};
  bool Started = false;
  bool Done = false;
  DWORD Status = 0;
  Channel Input, Output, Errors;
};

Win32ChildProcess::Win32ChildProcess() : state_(std::make_unique<State>()) {}

Win32ChildProcess::~Win32ChildProcess() {
  State& s = *state_;
  if (s.Started && !s.Done && ::WaitForSingleObject(s.Process.hProcess, 0) != WAIT_OBJECT_0) {
    ::TerminateProcess(s.Process.hProcess, KilledStatus);
    ::WaitForSingleObject(s.Process.hProcess, INFINITE);
  }
  for (Channel* c : {&s.Input, &s.Output, &s.Errors}) StopWorker(*c);
  if (s.Started) {
    ::CloseHandle(s.Process.hProcess);
    ::CloseHandle(s.Process.hThread);
  }
}

std::wstring QuotedCommandLine(const std::vector<std::wstring>& argv) {
  std::wstring line;
  for (const std::wstring& arg : argv) {
    if (!line.empty()) line.push_back(L' ');
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
      line += arg;
      continue;
    }
    // Backslashes are plain except before a quote: there each one is doubled, and the quote
    // escaped.
    line.push_back(L'"');
    size_t slashes = 0;
    for (const wchar_t c : arg) {
      if (c == L'\\') {
        ++slashes;
        continue;
      }
      line.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
      slashes = 0;
      line.push_back(c);
    }
    line.append(2 * slashes, L'\\');
    line.push_back(L'"');
  }
  return line;
}

bool Win32ChildProcess::Start(const std::vector<std::string>& argv, const std::string& folder) {
  State& s = *state_;
  if (s.Started || argv.empty()) {
    error_ = "already started";
    return false;
  }
  std::vector<std::wstring> wide;
  for (const std::string& a : argv) {
    wide.push_back(Utf16(a));
    if (wide.back().empty() && !a.empty()) {
      error_ = "an argument is not UTF-8 text";
      return false;
    }
  }
  const std::wstring where = Utf16(folder);
  HANDLE theirs[3] = {nullptr, nullptr, nullptr};
  const auto closeTheirs = [&] {
    for (HANDLE& h : theirs)
      if (h != nullptr) {
        ::CloseHandle(h);
        h = nullptr;
      }
  };
  if (!MakePipe(s.Input.Pipe, theirs[0], true) || !MakePipe(s.Output.Pipe, theirs[1], false) ||
      !MakePipe(s.Errors.Pipe, theirs[2], false)) {
    error_ = LastErrorText();
    closeTheirs();
    for (Channel* c : {&s.Input, &s.Output, &s.Errors}) StopWorker(*c);
    return false;
  }
  // Only the three pipe ends go to the program, whatever else this process holds inheritable.
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  const bool listed = ::InitializeProcThreadAttributeList(attributes, 1, 0, &size) &&
                      ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, theirs,
                                                  sizeof theirs, nullptr, nullptr);
  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  info.StartupInfo.hStdInput = theirs[0];
  info.StartupInfo.hStdOutput = theirs[1];
  info.StartupInfo.hStdError = theirs[2];
  info.lpAttributeList = listed ? attributes : nullptr;
  std::wstring line = QuotedCommandLine(wide);
  // No console window flashes up for a console program started from the window.
  const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
  const bool started = ::CreateProcessW(wide[0].c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                        where.empty() ? nullptr : where.c_str(), &info.StartupInfo, &s.Process) != 0;
  const DWORD error = ::GetLastError();
  if (listed) ::DeleteProcThreadAttributeList(attributes);
  closeTheirs();
  if (!started) {
    error_ = SystemErrorText(error);
    for (Channel* c : {&s.Input, &s.Output, &s.Errors}) StopWorker(*c);
    return false;
  }
  s.Started = true;
  StartWorker(s.Input, WriteLoop);
  StartWorker(s.Output, ReadLoop);
  StartWorker(s.Errors, ReadLoop);
  return true;
}

long Win32ChildProcess::WriteInput(const char* bytes, size_t length) {
  Channel& c = state_->Input;
  std::lock_guard<std::mutex> hold(c.Lock);
  if (!c.Worker.joinable() || c.Ended || c.Quit) return -1;
  const size_t room = BufferLimit > c.Bytes.size() ? BufferLimit - c.Bytes.size() : 0;
  const size_t n = std::min(room, length);
  c.Bytes.append(bytes, n);
  c.Changed.notify_all();
  return static_cast<long>(n);
}

long Win32ChildProcess::InputUnread() const {
  Channel& c = state_->Input;
  std::lock_guard<std::mutex> hold(c.Lock);
  return static_cast<long>(c.Bytes.size() + c.InFlight);
}

long Win32ChildProcess::ReadOutput(char* buffer, size_t size) { return Take(state_->Output, buffer, size); }
long Win32ChildProcess::ReadErrors(char* buffer, size_t size) { return Take(state_->Errors, buffer, size); }

void Win32ChildProcess::Interrupt() {
  Channel& c = state_->Input;
  if (!c.Worker.joinable()) return;
  // What was given stays counted as unread; the program sees its input end.
  std::string kept;
  size_t inFlight = 0;
  {
    std::lock_guard<std::mutex> hold(c.Lock);
    kept = c.Bytes;
    inFlight = c.InFlight;
  }
  StopWorker(c);
  std::lock_guard<std::mutex> hold(c.Lock);
  c.Bytes = kept;
  c.InFlight = inFlight;
  c.Ended = true;
}

void Win32ChildProcess::Kill() {
  State& s = *state_;
  if (s.Started && !s.Done) ::TerminateProcess(s.Process.hProcess, KilledStatus);
}

bool Win32ChildProcess::Exited(int& status) {
  State& s = *state_;
  if (!s.Started) return false;
  if (!s.Done) {
    if (::WaitForSingleObject(s.Process.hProcess, 0) != WAIT_OBJECT_0) return false;
    DWORD code = 1;
    ::GetExitCodeProcess(s.Process.hProcess, &code);
    s.Status = code;
    s.Done = true;
  }
  status = static_cast<int>(s.Status);
  return true;
}

std::string FindOnPath(const std::string& name) {
  const std::wstring wide = Utf16(name);
  if (wide.empty() || wide.find_first_of(L"/\\:") != std::wstring::npos) return std::string();
  // Only programs CreateProcessW runs itself: a .bat or .cmd would go through cmd.exe, which
  // takes its arguments apart by rules of its own.
  std::vector<std::wstring> extensions;
  for (const std::wstring& e : Split(Environment(L"PATHEXT").empty() ? L".COM;.EXE" : Environment(L"PATHEXT"))) {
    const std::wstring upper = Upper(e);
    if (upper == L".EXE" || upper == L".COM") extensions.push_back(e);
  }
  const size_t dot = wide.rfind(L'.');
  const std::wstring given = dot == std::wstring::npos ? std::wstring() : Upper(wide.substr(dot));
  const bool hasExtension = given == L".EXE" || given == L".COM";
  for (const std::wstring& dir : Split(Environment(L"PATH"))) {
    // A relative entry would be found from the current folder: a program planted there is not
    // ours to run.
    if (!Absolute(dir)) continue;
    const std::wstring base = dir + (dir.back() == L'\\' || dir.back() == L'/' ? L"" : L"\\") + wide;
    if (hasExtension) {
      if (PlainFile(base)) return Utf8(base);
      continue;
    }
    for (const std::wstring& e : extensions)
      if (PlainFile(base + e)) return Utf8(base + e);
  }
  return std::string();
}

}  // namespace quorvel
