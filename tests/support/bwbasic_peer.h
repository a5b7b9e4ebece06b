// SPDX-License-Identifier: MIT
// A real peer for integration tests: bwbasic under socat on a pseudo-terminal.
// (The serial API that records what crossed the line is support/recording_serial.h.)
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/recording_serial.h"

namespace quorvel::test {

// True when an executable of that name is on PATH.
bool OnPath(const std::string& name);

std::string ReadAll(const std::string& path);

// A program's lines as the file holds them (one per line, none empty).
std::vector<std::string> ProgramLines(const std::string& path);

// bwbasic under socat in a private folder. Its side is a terminal with echo, as a board's
// console would be; the terminal's side of the line is Link().
class BasicPeer {
 public:
  explicit BasicPeer(const std::string& folderPrefix = "quorvel-bwbasic");
  ~BasicPeer();
  BasicPeer(const BasicPeer&) = delete;
  BasicPeer& operator=(const BasicPeer&) = delete;

  bool Ready() const;
  std::string Link() const { return dir_ + "/peer"; }
  const std::string& Dir() const { return dir_; }
  std::string Log() const { return ReadAll(dir_ + "/socat.log"); }

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

}  // namespace quorvel::test
