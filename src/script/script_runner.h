// SPDX-License-Identifier: MIT
// A Lua 5.4 script run in steps: each waiting call ends a step, and the owner resumes the script
// from its own event loop once Poll says the wait is over. Nothing here blocks or sleeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "script/script_host.h"

namespace quorvel {

struct ScriptLimits {
  size_t MemoryBytes = size_t{64} << 20;
  // Lua instructions a step may run before it is stopped as a runaway.
  uint64_t StepInstructions = 100'000'000;
  // Received bytes kept for expect (up to twice this between trims); the oldest go first.
  size_t ReceiveBytes = size_t{64} << 10;
};

struct ScriptOptions {
  bool Unsafe = false;  // os.execute, io.popen and module loading
  ScriptLimits Limits;
};

// False when this build has no Lua: --script then says so and ends.
bool ScriptingAvailable();

class ScriptRunner {
 public:
  ScriptRunner(ScriptHost& host, ScriptOptions options = {});
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  // Loads the script (its chunk named by name, as its errors will name it) and runs its first
  // step. args become arg[1..] and the chunk's `...`.
  void Start(const std::string& name, const std::string& source, const std::vector<std::string>& args);

  // Bytes read from the line, for expect and wait_quiet.
  void Received(const std::string& bytes);
  // True when the script waits and its wait is over (met, or its time is up): Resume it.
  bool Poll();
  // Runs the next step, when Poll said so.
  void Resume();
  // Milliseconds until the wait's own time runs out, if it has one.
  std::optional<uint64_t> MsToDeadline();

  bool Finished() const;
  int Status() const;
  // Why it ended with status 1: "file:line: reason", one line.
  const std::string& Message() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel
