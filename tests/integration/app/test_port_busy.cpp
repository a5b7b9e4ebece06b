// SPDX-License-Identifier: MIT
// A port someone else has, on real pseudo-terminals: every refusal names the holder, whether it
// holds an flock (flock(1), another Quorvel), exclusive mode or just an open descriptor.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "io/serial/port_lock.h"
#include "io/serial/posix_serial.h"
#include "serial/serial_port.h"
#include "support/bwbasic_peer.h"
#include "support/fakes.h"
#include "support/pty_pair.h"

extern char** environ;

namespace quorvel {
namespace {

constexpr uid_t Nobody = 65534;

struct TempDir {
  std::string Path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-busy.XXXXXX").string();
    if (mkdtemp(pattern.data())) Path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
};

// A program started in a process group of its own, so that what it starts goes with it.
struct Started {
  pid_t Pid = -1;
  explicit Started(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> all(env);
    for (char** e = environ; *e; ++e) all.emplace_back(*e);
    for (auto& e : all) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    if (posix_spawnp(&Pid, argv[0], nullptr, &attr, argv.data(), envp.data()) != 0) Pid = -1;
    posix_spawnattr_destroy(&attr);
  }
  ~Started() { Stop(SIGKILL); }
  void Stop(int signal) {
    if (Pid <= 0) return;
    ::kill(-Pid, signal);
    ::waitpid(Pid, nullptr, 0);
    Pid = -1;
  }
};

// Whether /proc/locks lists an flock on the device node, as the kernel shows it to us.
bool FlockListed(const std::string& device) {
  struct stat node {};
  if (::stat(device.c_str(), &node) != 0) return false;
  std::ifstream locks("/proc/locks");
  return FlockHolderIn(locks, major(node.st_dev), minor(node.st_dev), node.st_ino) != 0;
}

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    ::usleep(10000);
  }
  return done();
}

std::string BusyText(const char* how, pid_t pid, const std::string& command) {
  return "Device or resource busy: " + std::string(how) + " process " + std::to_string(pid) + " (" + command + ")";
}

// The connect's message, as the user sees it.
std::string ConnectMessage(const std::string& device, const std::string& lockDir) {
  PosixSerial api({lockDir});
  test::TestTerminal t;
  t.St.Serial = &api;
  t.Dialogs.Answers = {device + ":9600", std::nullopt};
  ConnectOrDisconnect(t.St);
  if (t.St.Online) ClosePort(t.St);
  return t.Dialogs.Messages.empty() ? std::string() : t.Dialogs.Messages.front();
}

TEST(PortBusy, AnFlockOfFlock1NamesItsHolder) {
  if (!test::OnPath("flock")) GTEST_SKIP() << "flock(1) is not installed";
  test::PtyPair pty;
  TempDir locks;
  Started holder({"flock", pty.Path, "sleep", "60"});
  ASSERT_GT(holder.Pid, 0);
  ASSERT_TRUE(WaitFor([&] { return FlockListed(pty.Path); }));
  EXPECT_EQ(ConnectMessage(pty.Path, locks.Path),
            "Serial I/O error: CreateFile failed\r(16)  " + BusyText("locked by", holder.Pid, "flock"));
  holder.Stop(SIGKILL);
  // The lock goes with the last descriptor, once the sleep it started has gone too.
  ASSERT_TRUE(WaitFor([&] { return !FlockListed(pty.Path); }));
  EXPECT_EQ(ConnectMessage(pty.Path, locks.Path), "") << "free once the holder has gone";
}

// Another Quorvel holds its flock, a lock file and exclusive mode: the flock refuses first.
TEST(PortBusy, AnotherQuorvelIsNamed) {
  test::PtyPair pty;
  TempDir locks;
  Started other({std::string(QUORVEL_BINARY_DIR) + "/quorvel", pty.Path + ":9600"}, {"QT_QPA_PLATFORM=offscreen"});
  ASSERT_GT(other.Pid, 0);
  ASSERT_TRUE(WaitFor([&] { return FlockListed(pty.Path); })) << "the other Quorvel never took the port";
  PosixSerial api({locks.Path});
  EXPECT_EQ(api.CreateFile(pty.Path), InvalidPortHandle);
  EXPECT_EQ(api.GetLastError(), static_cast<uint32_t>(EBUSY));
  EXPECT_EQ(api.FormatMessage(EBUSY), BusyText("locked by", other.Pid, "quorvel"));
  other.Stop(SIGTERM);
}

// A second opener within this very process (a port opened twice) is refused by the flock too.
TEST(PortBusy, ASecondHandleInThisProcessNamesThisProcess) {
  test::PtyPair pty;
  TempDir locks;
  PosixSerial first({locks.Path});
  const int h = first.CreateFile(pty.Path);
  ASSERT_GE(h, 0) << first.FormatMessage(first.GetLastError());
  PosixSerial second({locks.Path});
  EXPECT_EQ(second.CreateFile(pty.Path), InvalidPortHandle);
  const std::string self = test::ReadAll("/proc/self/comm");
  EXPECT_EQ(second.FormatMessage(EBUSY), BusyText("locked by", ::getpid(), self.substr(0, self.size() - 1)));
  first.CloseHandle(h);
}

// For a user who is not root, exclusive mode refuses the open itself. The holder runs as that
// user too, so its descriptors can be seen; with an flock it is named as the lock's owner.
TEST(PortBusy, ExclusiveModeRefusingTheOpenNamesTheHolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play two users";
  for (const bool withFlock : {false, true}) {
    test::PtyPair pty;
    ASSERT_EQ(::chown(pty.Path.c_str(), Nobody, Nobody), 0);
    int ready[2], answer[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
      if (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0) _exit(1);
      const int fd = ::open(pty.Path.c_str(), O_RDWR | O_NOCTTY);
      if (fd < 0 || ::ioctl(fd, TIOCEXCL) != 0 || (withFlock && ::flock(fd, LOCK_EX) != 0)) _exit(1);
      ::dup2(fd, 0);
      for (int other = 3; other < 1024; ++other)
        if (other != ready[1]) ::close(other);
      (void)!::write(ready[1], "r", 1);
      ::close(ready[1]);
      ::execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
      _exit(1);
    }
    ::close(ready[1]);
    char r = 0;
    ASSERT_EQ(::read(ready[0], &r, 1), 1);
    ::close(ready[0]);
    ASSERT_TRUE(WaitFor([&] { return test::ReadAll("/proc/" + std::to_string(holder) + "/comm") == "sleep\n"; }));
    const pid_t tester = ::fork();
    if (tester == 0) {
      ::close(answer[0]);
      if (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0) _exit(1);
      PosixSerial api({"/nonexistent"});
      const std::string text = api.CreateFile(pty.Path) == InvalidPortHandle && api.GetLastError() == EBUSY
                                   ? api.FormatMessage(EBUSY)
                                   : std::string("opened");
      (void)!::write(answer[1], text.data(), text.size());
      _exit(0);
    }
    ::close(answer[1]);
    std::string got;
    char buf[256];
    for (ssize_t n; (n = ::read(answer[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    ::close(answer[0]);
    ::waitpid(tester, nullptr, 0);
    EXPECT_EQ(got, BusyText(withFlock ? "locked by" : "held by", holder, "sleep")) << withFlock;
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
  }
}

}  // namespace
}  // namespace quorvel
