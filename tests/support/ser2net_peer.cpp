// SPDX-License-Identifier: MIT
// Ser2netPeer: a YAML configuration in a private folder, ser2net in the foreground, and the
// pseudo-terminal it serves.
#include "support/ser2net_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "io/serial/posix_serial.h"
#include "support/bwbasic_peer.h"
#include "support/loopback.h"

// Runs a real ser2net process in front of a pseudo-terminal, so a test can connect over TCP and
// play the device at the other end. The constructor makes the folder, the terminal pair, three
// ports and the configuration, then Start spawns the server and waits until the ports are taken.
// Bytes then pass between the network side and master_ through Send and Receive, while slave_
// stays open here to read back the line settings. Restart reuses the same folder, terminal and
// ports.
extern char** environ;

namespace quorvel::test {

namespace {

// Whether something listens on the port, found without connecting: ser2net opens its device for
// every connection, and a probe's would still hold it when the test connects.
bool Listening(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding fails with EADDRINUSE while a listener holds the port; if it succeeds, closing the
  // socket gives the port back.
  const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno == EADDRINUSE;
  ::close(fd);
  return taken;
}

std::string Connection(const std::string& name, const std::string& accepter, const std::string& device,
                       size_t bufferSize) {
  std::string text =
      "connection: &" + name + "\n  accepter: " + accepter + "\n  enable: on\n  options:\n" + "    kickolduser: true\n";
  // Size 0 writes neither buffer option, which leaves ser2net's own defaults in force.
  if (bufferSize != 0)
    text += "    dev-to-net-bufsize: " + std::to_string(bufferSize) +
            "\n    net-to-dev-bufsize: " + std::to_string(bufferSize) + "\n";
  return text + "  connector: serialdev," + device + ",9600n81,local\n";
}

}  // namespace

uint16_t FreeLoopbackPort() {
  sockaddr_in a{};
  const int fd = BindLoopback(a);
  if (fd < 0) return 0;
  ::close(fd);
  return ntohs(a.sin_port);
}

// Debian installs it in /usr/sbin, which a user's PATH often lacks.
std::string Ser2netProgram() {
  // The bare name is enough because Start launches it with posix_spawnp, which searches PATH.
  if (OnPath("ser2net")) return "ser2net";
  for (const char* path : {"/usr/sbin/ser2net", "/sbin/ser2net"})
    if (access(path, X_OK) == 0) return path;
  return std::string();
}

bool Ser2netPeer::Available() { return !Ser2netProgram().empty(); }

Ser2netPeer::Ser2netPeer(const Ser2netOptions& options) {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-ser2net.XXXXXX").string();
  if (!Available() || !mkdtemp(pattern.data())) return;
  // mkdtemp has replaced the X's in place. dir_ is set only after it succeeded, so the destructor
  // removes only a folder made here.
  dir_ = pattern;
  char name[128] = {};
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
  // Close-on-exec keeps ser2net from inheriting either end; it opens the slave by its path.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  termios raw{};
  tcgetattr(master_, &raw);
  cfmakeraw(&raw);
  tcsetattr(master_, TCSANOW, &raw);
  slavePath_ = name;
  telnetPort_ = FreeLoopbackPort();
  rawPort_ = FreeLoopbackPort();
  plainPort_ = FreeLoopbackPort();
  {
    // The inner scope closes the stream, so the whole configuration is on disk before Start
    // launches its reader.
    std::ofstream config(dir_ + "/ser2net.yaml");
    config << Connection("telnet", "telnet(rfc2217),tcp,127.0.0.1," + std::to_string(telnetPort_), slavePath_,
                         options.BufferSize)
           << Connection("raw", "tcp,127.0.0.1," + std::to_string(rawPort_), slavePath_, options.BufferSize)
           << Connection("plain", "telnet,tcp,127.0.0.1," + std::to_string(plainPort_), slavePath_, options.BufferSize);
  }
  probeBreak_ = options.ProbeBreak;
  Start();
}

void Ser2netPeer::Start() {
  std::vector<std::string> args = {"ser2net", "-n", "-d", "-c", dir_ + "/ser2net.yaml", "-P", dir_ + "/ser2net.pid"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
#ifdef QUORVEL_BREAK_PROBE
  if (probeBreak_) {
    env.push_back(std::string("LD_PRELOAD=") + QUORVEL_BREAK_PROBE);
    env.push_back("QUORVEL_BREAK_LOG=" + dir_ + "/breaks");
  }
#endif
  // The pointers refer into env's strings, so they are taken only after the last push_back, which
  // could move them.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, (dir_ + "/ser2net.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must follow the opening of descriptor 1: errors then share the log with standard output.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (posix_spawnp(&pid_, Ser2netProgram().c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // At most 200 pauses of 25 ms, about 5 s plus the probes; a failed spawn ends the loop at once.
  for (int i = 0; i < 200 && pid_ > 0 && !ready_; ++i) {
    ready_ = Listening(telnetPort_) && Listening(rawPort_) && Listening(plainPort_);
    if (!ready_) usleep(25000);
  }
}

bool Ser2netPeer::Restart() {
  Stop();
  // Start's wait loop runs only while ready_ is false, so a stale true would skip it.
  ready_ = false;
  Start();
  return ready_;
}

Ser2netPeer::~Ser2netPeer() {
  Stop();
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

void Ser2netPeer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  // Waiting reaps the child and ensures its sockets are closed, so Restart cannot mistake the old
  // listeners for new ones.
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string Ser2netPeer::Log() const { return ReadAll(dir_ + "/ser2net.log"); }

std::string Ser2netPeer::BreakCalls() const { return ReadAll(dir_ + "/breaks"); }

void Ser2netPeer::Send(const std::string& bytes) const {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return;
    // A full terminal buffer is waited on for up to 100 ms, then the rest is tried again; other
    // errors drop the remainder.
    pollfd p{master_, POLLOUT, 0};
    ::poll(&p, 1, 100);
  }
}

// quietMs limits each gap between arrivals, not the whole call, and a timeout returns what has
// come so far. Bytes beyond n stay queued for the next call: with n = 5000, a first read of 4096
// leaves a limit of 904.
std::string Ser2netPeer::Receive(size_t n, int quietMs) const {
  std::string out;
  char buf[4096];
  while (out.size() < n) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, quietMs) <= 0) break;
    const ssize_t got = ::read(master_, buf, std::min(sizeof buf, n - out.size()));
    if (got <= 0) break;
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

bool Ser2netPeer::DeviceSpeed(uint32_t& baud, uint32_t& cflag) const {
  termios t{};
  // Both descriptors of the slave share one set of terminal settings, so this sees what ser2net
  // applied to its own.
  if (tcgetattr(slave_, &t) != 0) return false;
  cflag = t.c_cflag;
  return GetLineSpeed(slave_, baud);
}

}  // namespace quorvel::test
