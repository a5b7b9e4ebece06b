// SPDX-License-Identifier: MIT
// Exclusive use of a port on real pseudo-terminals: lock files, other openers, stale TIOCEXCL.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "io/serial/posix_serial.h"
#include "io/serial_router.h"
#include "os/system_clock.h"
#include "serial/serial_port.h"
#include "support/bwbasic_peer.h"
#include "support/fakes.h"
#include "support/pty_pair.h"

extern char** environ;

namespace quorvel {
namespace {

using Pty = test::PtyPair;

struct TempDir {
  std::string Path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-lock.XXXXXX").string();
    if (mkdtemp(pattern.data())) Path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
};

// The lock file's name for a /dev/pts/N device.
std::string LockOf(const std::string& dir, const std::string& device) {
  std::string name = device.substr(5);
  for (char& c : name) c = c == '/' ? '_' : c;
  return dir + "/LCK.." + name;
}

std::string LockText(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

// A process that is no child of ours (its parent has gone), with the device open on its standard
// input, running prog; as a user's "cat /dev/pts/N &" would be. Its pid, or -1.
pid_t StrangerHolding(const std::string& device, const char* prog, const char* arg = nullptr) {
  int report[2];
  if (::pipe(report) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY);
      if (fd < 0) _exit(1);
      ::dup2(fd, 0);
      // Nothing else of ours, the master side of our pseudo-terminals least of all.
      for (int other = 3; other < 1024; ++other) ::close(other);
      ::execlp(prog, prog, arg, static_cast<char*>(nullptr));
      _exit(1);
    }
    [[maybe_unused]] const ssize_t n = ::write(report[1], &grandchild, sizeof grandchild);
    _exit(0);
  }
  ::close(report[1]);
  pid_t holder = -1;
  if (::read(report[0], &holder, sizeof holder) != sizeof holder) holder = -1;
  ::close(report[0]);
  ::waitpid(child, nullptr, 0);
  // Running prog once its command shows in /proc.
  const std::string comm = "/proc/" + std::to_string(holder) + "/comm";
  for (int i = 0; i < 200 && holder > 0 && test::ReadAll(comm) != std::string(prog) + "\n"; ++i) ::usleep(10000);
  return holder;
}

// Killed, and gone as far as its open files go (nobody may be left to reap it).
void Stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  const std::string fd0 = "/proc/" + std::to_string(pid) + "/fd/0";
  for (int i = 0; i < 200 && ::access(fd0.c_str(), F_OK) == 0; ++i) ::usleep(10000);
}

TEST(PortLockFile, HoldsOurPidWhileOpenAndGoesAtClose) {
  Pty pty;
  TempDir locks;
  PosixSerial api({locks.Path});
  const int h = api.CreateFile(pty.Path);
  ASSERT_GE(h, 0) << api.FormatMessage(api.GetLastError());
  const std::string lock = LockOf(locks.Path, pty.Path);
  EXPECT_EQ(test::ReadAll(lock), LockText(::getpid()));
  EXPECT_EQ(std::filesystem::directory_iterator(locks.Path)->path().string(), lock) << "no temporary left";
  api.CloseHandle(h);
  EXPECT_FALSE(std::filesystem::exists(lock));
}

// A lock left by a process that is gone is taken over; one of a live process refuses the port,
// and the refusal names that process.
TEST(PortLockFile, StaleLocksAreTakenOverLiveOnesRefuse) {
  Pty pty;
  TempDir locks;
  const std::string lock = LockOf(locks.Path, pty.Path);
  const pid_t gone = ::fork();
  if (gone == 0) _exit(0);
  ::waitpid(gone, nullptr, 0);
  for (const std::string& stale : {LockText(gone), std::string("garbage\n"), std::string()}) {
    std::ofstream(lock) << stale;
    PosixSerial api({locks.Path});
    const int h = api.CreateFile(pty.Path);
    ASSERT_GE(h, 0) << stale;
    EXPECT_EQ(test::ReadAll(lock), LockText(::getpid()));
    api.CloseHandle(h);
  }
  const pid_t live = StrangerHolding("/dev/null", "sleep", "60");
  ASSERT_GT(live, 0);
  std::ofstream(lock) << LockText(live);
  PosixSerial api({locks.Path});
  EXPECT_EQ(api.CreateFile(pty.Path), -1);
  EXPECT_EQ(api.GetLastError(), static_cast<uint32_t>(EBUSY));
  EXPECT_EQ(api.FormatMessage(EBUSY),
            "Device or resource busy: locked by process " + std::to_string(live) + " (sleep)");
  EXPECT_EQ(test::ReadAll(lock), LockText(live)) << "another's lock is left alone";
  Stop(live);
}

// Where no lock can be written, the port is used without one.
TEST(PortLockFile, AFolderThatTakesNoLockIsPassedOver) {
  Pty pty;
  TempDir locks;
  PosixSerial api({locks.Path + "/missing", locks.Path});
  const int h = api.CreateFile(pty.Path);
  ASSERT_GE(h, 0);
  EXPECT_TRUE(std::filesystem::exists(LockOf(locks.Path, pty.Path))) << "the next folder took it";
  api.CloseHandle(h);
  PosixSerial nowhere({locks.Path + "/missing"});
  const int again = nowhere.CreateFile(pty.Path);
  EXPECT_GE(again, 0);
  nowhere.CloseHandle(again);
}

// A process that opened the device before us would take the peer's answers: the connect is
// refused with the holder's pid and command, and goes through once it has let go.
TEST(PortHolders, APortAnotherProcessHasOpenIsRefusedNamingIt) {
  Pty pty;
  TempDir locks;
  const pid_t cat = StrangerHolding(pty.Path, "cat");
  ASSERT_GT(cat, 0);
  PosixSerial api({locks.Path});
  test::TestTerminal t;
  t.St.Serial = &api;
  t.Dialogs.Answers = {pty.Path + ":9600", std::nullopt};
  ConnectOrDisconnect(t.St);
  EXPECT_FALSE(t.St.Online);
  EXPECT_EQ(
      t.Dialogs.Messages,
      std::vector<std::string>{"Serial I/O error: CreateFile failed\r(16)  Device or resource busy: held by process " +
                               std::to_string(cat) + " (cat)"});
  EXPECT_FALSE(std::filesystem::exists(LockOf(locks.Path, pty.Path))) << "a refused port keeps no lock";
  // The window's serial API, which also routes network ports, gives the same text.
  SystemClock clock;
  SerialRouter router(clock);
  EXPECT_EQ(router.CreateFile(pty.Path), -1);
  EXPECT_EQ(router.FormatMessage(router.GetLastError()),
            "Device or resource busy: held by process " + std::to_string(cat) + " (cat)");
  Stop(cat);
  t.Dialogs.Answers = {pty.Path + ":9600"};
  ConnectOrDisconnect(t.St);
  EXPECT_TRUE(t.St.Online);
  ClosePort(t.St);
}

// The demo peer: socat holds the master side and the device, and what it runs inherits the
// device. None of them is another user of the port.
TEST(PortHolders, APseudoTerminalsPeerIsNoHolder) {
  if (!test::OnPath("socat")) GTEST_SKIP() << "socat is not installed";
  TempDir dir;
  const std::string link = dir.Path + "/peer";
  std::vector<std::string> args = {"socat", "pty,raw,echo=0,link=" + link, "EXEC:cat,pty"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t socat = -1;
  ASSERT_EQ(posix_spawnp(&socat, "socat", nullptr, nullptr, argv.data(), environ), 0);
  for (int i = 0; i < 200 && ::access(link.c_str(), F_OK) != 0; ++i) ::usleep(10000);
  ::usleep(100000);  // and the program it runs has started
  PosixSerial api({dir.Path});
  const int h = api.CreateFile(link);
  EXPECT_GE(h, 0) << api.FormatMessage(api.GetLastError());
  if (h >= 0) api.CloseHandle(h);
  ::kill(socat, SIGTERM);
  ::waitpid(socat, nullptr, 0);
}

// A Quorvel killed outright leaves TIOCEXCL set on a pseudo-terminal whose master stays open.
// With nobody holding the port that is no reason to refuse it.
TEST(PortHolders, AStaleExclusiveFlagDoesNotRefuse) {
  Pty pty;
  TempDir locks;
  const int first = ::open(pty.Path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(first, 0);
  ASSERT_EQ(::ioctl(first, TIOCEXCL), 0);
  ::close(first);
  const int probe = ::open(pty.Path.c_str(), O_RDWR | O_NOCTTY);
  if (probe < 0) GTEST_SKIP() << "only root may open a device left exclusive";
  int held = 0;
  ASSERT_EQ(::ioctl(probe, TIOCGEXCL, &held), 0);
  ::close(probe);
  ASSERT_EQ(held, 1) << "the flag outlived its opener";
  PosixSerial api({locks.Path});
  const int h = api.CreateFile(pty.Path);
  EXPECT_GE(h, 0) << api.FormatMessage(api.GetLastError());
  api.CloseHandle(h);
}

}  // namespace
}  // namespace quorvel
