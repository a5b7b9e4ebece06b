// SPDX-License-Identifier: MIT
// Preloaded into ser2net by the tests: notes every break request on a device, which a
// pseudo-terminal would otherwise swallow without trace, then makes the real call.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

void Note(const char* what) {
  const char* path = std::getenv("QUORVEL_BREAK_LOG");
  if (path == nullptr) return;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!::write(fd, what, std::strlen(what));
  ::close(fd);
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  if (request == TIOCSBRK) Note("on\n");
  if (request == TIOCCBRK) Note("off\n");
  if (request == TCSBRK || request == TCSBRKP) Note("pulse\n");
  using Real = int (*)(int, unsigned long, void*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "ioctl"));
  return real(fd, request, arg);
}

extern "C" int tcsendbreak(int fd, int duration) {
  Note("pulse\n");
  using Real = int (*)(int, int);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "tcsendbreak"));
  return real(fd, duration);
}
