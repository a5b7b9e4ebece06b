// SPDX-License-Identifier: MIT
// A helper program run with its standard input, output and error on pipes that never block.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quorvel {

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  // Starts argv[0] (a full path) in folder; false, with the reason in StartError(), when it
  // could not start.
  virtual bool Start(const std::vector<std::string>& argv, const std::string& folder) = 0;
  virtual std::string StartError() const = 0;
  // Bytes the input pipe took now (0 when full); -1 once the program no longer reads it.
  virtual long WriteInput(const char* bytes, size_t length) = 0;
  // Bytes read now from the output or error pipe (0 when none is waiting); -1 at its end.
  virtual long ReadOutput(char* buffer, size_t size) = 0;
  virtual long ReadErrors(char* buffer, size_t size) = 0;
  // Asks the program to stop as it stops itself (it may still write its last words), or ends it.
  virtual void Interrupt() = 0;
  virtual void Kill() = 0;
  // True once it has ended; status is its exit code, or 128 + the signal that ended it.
  virtual bool Exited(int& status) = 0;
  // Bytes written to its input that it has not read (what it leaves there when it ends).
  virtual long InputUnread() const { return 0; }
  // Descriptors to watch for readiness (-1 where there is none).
  virtual int InputDescriptor() const { return -1; }
  virtual int OutputDescriptor() const { return -1; }
  virtual int ErrorsDescriptor() const { return -1; }
};

}  // namespace quorvel
