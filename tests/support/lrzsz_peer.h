// SPDX-License-Identifier: MIT
// A shell on a pseudo-terminal's master side, raw as a board's line, running lrzsz (or any
// command) as a board would run its own receiver or sender.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

extern char** environ;

namespace quorvel::test {

// How the script meets the line. Direct: the pseudo-terminal is its input and output. Drained: a
// socket relayed to the line by a thread, as a board's UART. lrzsz ends by draining and then
// flushing its terminal; a UART's drain waits until the last byte has left, a pseudo-terminal's
// does not, and the flush then discards the answer still in the kernel's buffer on its way to
// the other side (the receiver's ACK of XMODEM's EOT: the sender waits for it for ever). On the
// socket the flush touches nothing. The line's descriptor is made non-blocking.
enum class PeerLine { Direct, Drained };

class ShellPeer {
 public:
  // The script runs in dir with the master as its input and output and dir/peer.err as its errors.
  ShellPeer(int master, const std::filesystem::path& dir, const std::string& script, PeerLine line = PeerLine::Direct) {
    termios t{};
    ::tcgetattr(master, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(master, TCSANOW, &t);
    int io = master;
    int ends[2] = {-1, -1};
    if (line == PeerLine::Drained) {
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0) return;
      io = ends[1];
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, io, 0);
    posix_spawn_file_actions_adddup2(&actions, io, 1);
    posix_spawn_file_actions_addopen(&actions, 2, (dir / "peer.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    if (posix_spawn(&pid_, argv[0], &actions, &attr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (line == PeerLine::Drained) {
      ::close(ends[1]);
      ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
      ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
      relay_ = std::thread([this, master, peer = ends[0]] {
        Relay(master, peer);
        ::close(peer);
      });
    }
  }
  ~ShellPeer() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (relay_.joinable()) {
      const char stop = 0;
      (void)!::write(stop_[1], &stop, 1);
      relay_.join();
    }
    for (int fd : stop_)
      if (fd >= 0) ::close(fd);
  }
  ShellPeer(const ShellPeer&) = delete;
  ShellPeer& operator=(const ShellPeer&) = delete;

  bool Started() const { return pid_ > 0; }
  // The script has ended (without waiting).
  bool Ended() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
  }

 private:
  // Both ways until stopped, never blocking on either side: what one side does not take yet
  // waits here. A line with no opener on its far side (EIO, a hang-up) is looked at again later.
  void Relay(int line, int peer) {
    std::string toPeer, toLine;
    char buffer[4096];
    bool lineDown = false;
    for (;;) {
      pollfd fds[3] = {{stop_[0], POLLIN, 0}, {lineDown ? -1 : line, 0, 0}, {peer, 0, 0}};
      if (toPeer.size() < sizeof buffer * 16) fds[1].events |= POLLIN;
      if (!toLine.empty()) fds[1].events |= POLLOUT;
      if (peer >= 0 && toLine.size() < sizeof buffer * 16) fds[2].events |= POLLIN;
      if (peer >= 0 && !toPeer.empty()) fds[2].events |= POLLOUT;
      if (::poll(fds, 3, lineDown ? 10 : -1) < 0 && errno != EINTR) return;
      if (fds[0].revents != 0) return;
      lineDown = false;
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::read(line, buffer, sizeof buffer);
        if (n > 0) toPeer.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR)) lineDown = true;
      }
      if (peer >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n = ::read(peer, buffer, sizeof buffer);
        if (n > 0) toLine.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR)) peer = -1;
      }
      if (!toLine.empty() && !lineDown) {
        const ssize_t n = ::write(line, toLine.data(), toLine.size());
        if (n > 0) toLine.erase(0, static_cast<size_t>(n));
      }
      if (peer >= 0 && !toPeer.empty()) {
        const ssize_t n = ::send(peer, toPeer.data(), toPeer.size(), MSG_NOSIGNAL);
        if (n > 0) toPeer.erase(0, static_cast<size_t>(n));
        else if (n < 0 && errno != EAGAIN && errno != EINTR) toPeer.clear();
      }
    }
  }

  pid_t pid_ = -1;
  int stop_[2] = {-1, -1};
  std::thread relay_;
};

}  // namespace quorvel::test
