// SPDX-License-Identifier: MIT
// Helper programs under CreateProcessW, their pipes served by threads of their own.
#pragma once

#include <memory>
#include <string>

#include "platform/child_process.h"

namespace quorvel {

// Each pipe has a thread that does the waiting ReadFile or WriteFile into or out of a buffer, so
// the caller's reads and writes only take what the buffers hold. No descriptor to watch: the
// caller looks again on its tick.
class Win32ChildProcess final : public ChildProcess {
 public:
  static constexpr size_t BufferLimit = 1 << 20;
  Win32ChildProcess();
  // A program still running is ended: nothing outlives its owner.
  ~Win32ChildProcess() override;
  Win32ChildProcess(const Win32ChildProcess&) = delete;
  Win32ChildProcess& operator=(const Win32ChildProcess&) = delete;

  bool Start(const std::vector<std::string>& argv, const std::string& folder) override;
  std::string StartError() const override { return error_; }
  long WriteInput(const char* bytes, size_t length) override;
  long ReadOutput(char* buffer, size_t size) override;
  long ReadErrors(char* buffer, size_t size) override;
  // There are no signals: the program's input ends, which makes a transfer program give up.
  void Interrupt() override;
  // Ended with status 137, as a killed POSIX program reports.
  void Kill() override;
  bool Exited(int& status) override;
  long InputUnread() const override;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string error_;
};

// The command line CreateProcessW hands to a program whose arguments are argv, quoted so that
// its C runtime takes them apart into the same words.
std::wstring QuotedCommandLine(const std::vector<std::wstring>& argv);

}  // namespace quorvel
