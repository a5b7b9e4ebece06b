// SPDX-License-Identifier: MIT
// Helper programs under posix_spawn, on non-blocking pipes, and the search of PATH for them.
#include "os/posix_child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace quorvel {
namespace {

// Large pipes let a fast program hand over a burst per wakeup instead of a page.
constexpr int PipeCapacity = 1 << 20;

struct Pipe {
  int Read = -1;
  int Write = -1;
  bool Open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    Read = fds[0];
    Write = fds[1];
    ::fcntl(Read, F_SETPIPE_SZ, PipeCapacity);
    return true;
  }
  void Close() {
    for (int* fd : {&Read, &Write})
      if (*fd >= 0) {
        ::close(*fd);
        *fd = -1;
      }
  }
};

void NonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

long ReadNow(int fd, char* buffer, size_t size) {
  if (fd < 0) return -1;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n > 0) return static_cast<long>(n);
    if (n == 0) return -1;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

// The program starts as from a shell: default signal handling (it cancels a transfer on
// SIGTERM and SIGINT only if they are not ignored), nothing blocked, its own process group so
// a Ctrl+C meant for us does not reach it.
bool SpawnAttributes(posix_spawnattr_t& attr) {
  if (posix_spawnattr_init(&attr) != 0) return false;
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGXFSZ, SIGQUIT, SIGHUP, SIGCHLD}) sigaddset(&defaults, s);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  return true;
}

}  // namespace

PosixChildProcess::~PosixChildProcess() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
  }
  CloseAll();
}

void PosixChildProcess::CloseAll() {
  for (int* fd : {&input_, &output_, &errors_})
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
}

bool PosixChildProcess::Start(const std::vector<std::string>& argv, const std::string& folder) {
  if (pid_ > 0 || argv.empty()) {
    error_ = "already started";
    return false;
  }
  Pipe in, out, err;
  if (!in.Open() || !out.Open() || !err.Open()) {
    error_ = std::strerror(errno);
    in.Close();
    out.Close();
    err.Close();
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.Read, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.Write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.Write, STDERR_FILENO);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_t attr;
  const bool attrOk = SpawnAttributes(attr);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = attrOk ? posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ) : errno;
  posix_spawn_file_actions_destroy(&actions);
  if (attrOk) posix_spawnattr_destroy(&attr);
  ::close(in.Read);
  ::close(out.Write);
  ::close(err.Write);
  if (rc != 0) {
    error_ = std::strerror(rc);
    ::close(in.Write);
    ::close(out.Read);
    ::close(err.Read);
    return false;
  }
  pid_ = pid;
  input_ = in.Write;
  output_ = out.Read;
  errors_ = err.Read;
  for (int fd : {input_, output_, errors_}) NonBlocking(fd);
  return true;
}

long PosixChildProcess::WriteInput(const char* bytes, size_t length) {
  if (input_ < 0 || inputBroken_) return -1;
  for (;;) {
    const ssize_t n = ::write(input_, bytes, length);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    // The program closed its input or ended: nothing more goes in. The pipe stays ours, so
    // what it left unread can still be counted.
    inputBroken_ = true;
    return -1;
  }
}

// A pipe tells from either end how much it holds.
long PosixChildProcess::InputUnread() const {
  int queued = 0;
  if (input_ < 0 || ::ioctl(input_, FIONREAD, &queued) != 0) return 0;
  return queued;
}

long PosixChildProcess::ReadOutput(char* buffer, size_t size) { return ReadNow(output_, buffer, size); }
long PosixChildProcess::ReadErrors(char* buffer, size_t size) { return ReadNow(errors_, buffer, size); }

void PosixChildProcess::Signal(int signal) {
  if (pid_ > 0 && !reaped_) ::kill(pid_, signal);
}

void PosixChildProcess::Interrupt() { Signal(SIGTERM); }
void PosixChildProcess::Kill() { Signal(SIGKILL); }

bool PosixChildProcess::Exited(int& status) {
  if (pid_ <= 0) return false;
  if (!reaped_) {
    int raw = 0;
    const pid_t r = ::waitpid(pid_, &raw, WNOHANG);
    if (r != pid_) return false;
    reaped_ = true;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : 1;
  }
  status = status_;
  return true;
}

std::string FindOnPath(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return std::string();
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t at = 0;
  while (at <= dirs.size()) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    // An empty entry would be the current folder: a program planted there is not ours to run.
    const std::string dir = dirs.substr(at, end - at);
    at = end + 1;
    if (dir.empty() || dir[0] != '/') continue;
    const std::string candidate = dir + "/" + name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::string();
}

}  // namespace quorvel
