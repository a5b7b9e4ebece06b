// SPDX-License-Identifier: MIT
// Helper programs under posix_spawn, on non-blocking pipes, and the search of PATH for them.
#pragma once

#include <sys/types.h>

#include <string>

#include "os/system_services.h"
#include "platform/child_process.h"

namespace quorvel {

class PosixChildProcess final : public ChildProcess {
 public:
  PosixChildProcess() = default;
  // A program still running is killed and reaped: nothing outlives its owner.
  ~PosixChildProcess() override;
  PosixChildProcess(const PosixChildProcess&) = delete;
  PosixChildProcess& operator=(const PosixChildProcess&) = delete;

  bool Start(const std::vector<std::string>& argv, const std::string& folder) override;
  std::string StartError() const override { return error_; }
  long WriteInput(const char* bytes, size_t length) override;
  long ReadOutput(char* buffer, size_t size) override;
  long ReadErrors(char* buffer, size_t size) override;
  void Interrupt() override;
  void Kill() override;
  bool Exited(int& status) override;
  long InputUnread() const override;
  int InputDescriptor() const override { return input_; }
  int OutputDescriptor() const override { return output_; }
  int ErrorsDescriptor() const override { return errors_; }

 private:
  void Signal(int signal);
  void CloseAll();

  pid_t pid_ = -1;
  bool reaped_ = false;
  bool inputBroken_ = false;
  int status_ = 0;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  std::string error_;
};

// FindOnPath: os/system_services.h.

}  // namespace quorvel
