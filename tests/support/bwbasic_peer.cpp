// SPDX-License-Identifier: MIT
// The bwbasic peer and the recording serial API.
#include "support/bwbasic_peer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

// Runs a real BASIC interpreter as the far end of a serial line, with small helpers for finding
// programs and reading files. The constructor makes a private folder, starts socat in it and waits
// for the link to appear; Ready then tells whether that worked. The destructor stops socat before
// it removes the folder.
extern char** environ;

namespace quorvel::test {

bool OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> ProgramLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

BasicPeer::BasicPeer(const std::string& folderPrefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (folderPrefix + ".XXXXXX")).string();
  // On failure pid_ stays -1 and dir_ empty, so Ready is false and the destructor has nothing to
  // stop or delete.
  if (!mkdtemp(pattern.data())) return;
  dir_ = pattern;
  std::vector<std::string> args = {"socat", "pty,raw,echo=0,mode=600,link=" + Link(),
                                   "EXEC:bwbasic,pty,setsid,ctty,echo=1,stderr"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
  // Standard output must be opened on the log before descriptor 2 is made a copy of it.
  posix_spawn_file_actions_addopen(&actions, 1, (dir_ + "/socat.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (posix_spawnp(&pid_, "socat", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // Waits up to 5 seconds, 100 times 50 ms, for socat to make the link.
  for (int i = 0; i < 100 && pid_ > 0 && access(Link().c_str(), F_OK) != 0; ++i) usleep(50000);
}

BasicPeer::~BasicPeer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    // Reaps the process so no zombie stays. After about 2 seconds, 100 turns of 20 ms, it is
    // killed outright.
    for (int i = 0; waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      if (i == 100) kill(pid_, SIGKILL);
      usleep(20000);
    }
  }
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

bool BasicPeer::Ready() const { return pid_ > 0 && access(Link().c_str(), F_OK) == 0; }

}  // namespace quorvel::test
