// SPDX-License-Identifier: MIT
// The socket calls over BSD sockets: the socket takes its port's number with dup3, errors are errno.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "io/net/net_serial.h"
#include "io/net/net_socket.h"

namespace quorvel::netsock {
namespace {

// Non-blocking TCP calls built so that a port keeps one descriptor number for life:
// OpenPlaceholder reserves it with an eventfd, and StartConnect puts the socket onto that number.
// From there the order is readiness for writing, ConnectResult, then Send and Receive. Failures
// travel as errno values, with lookup errors shifted above them until ErrorText shifts them back.
constexpr int KeepIdleS = 10, KeepIntervalS = 5, KeepCount = 3;
// (10 + 5 * 3) * 1000 = 25000 ms, the same time the keepalive probes take to give up on an idle
// link.
constexpr unsigned UnacknowledgedMs = (KeepIdleS + KeepIntervalS * KeepCount) * 1000;

uint32_t Errno() { return static_cast<uint32_t>(errno != 0 ? errno : EIO); }

}  // namespace

const Codes& Code() {
  // Filled by position, so the order must match the fields of Codes.
  static const Codes codes{EINVAL, EBADF, ETIMEDOUT, ECONNRESET, EOPNOTSUPP, EPROTO, EIO, ECONNREFUSED, EHOSTUNREACH};
  return codes;
}

bool IsGone(uint32_t code) {
  static constexpr uint32_t Gone[] = {ECONNRESET, EPIPE,        ECONNABORTED, ENOTCONN, ENETDOWN, ENETUNREACH,
                                      EHOSTDOWN,  EHOSTUNREACH, ENETRESET,    EIO,      ETIMEDOUT};
  return std::find(std::begin(Gone), std::end(Gone), code) != std::end(Gone);
}

bool StartNetwork(uint32_t&) { return true; }

int OpenPlaceholder(uint32_t& error) {
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) error = Errno();
  return fd;
}

int StartConnect(int slot, const addrinfo& a, uint32_t& error) {
  const int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol);
  // dup3 closes whatever slot held (the placeholder or an earlier address's socket) and installs
  // the new socket in one step, so the number is never free for another thread to take.
  if (fd < 0 || ::dup3(fd, slot, O_CLOEXEC) < 0) {
    error = Errno();
    if (fd >= 0) ::close(fd);
    return -1;
  }
  ::close(fd);
  if (::connect(slot, a.ai_addr, a.ai_addrlen) == 0 || errno == EINPROGRESS) return slot;
  // slot stays open here, now naming the failed socket; closing it or trying another address on it
  // is left to the caller.
  error = Errno();
  return -1;
}

uint32_t ConnectResult(int socket) {
  int error = 0;
  socklen_t size = sizeof error;
  // Reading SO_ERROR also clears it, so a second call would return 0 for the same failed connect.
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return Errno();
  return static_cast<uint32_t>(error);
}

bool Ready(int descriptor, bool forWrite) {
  pollfd p{descriptor, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
  // poll reports POLLERR and POLLHUP unasked, which is why a failed connect counts as ready.
  return ::poll(&p, 1, 0) > 0;
}

void WaitReady(int descriptor, bool forWrite, int ms) {
  pollfd p{descriptor, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
  ::poll(&p, descriptor >= 0 ? 1 : 0, ms);
}

void Tune(int fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &KeepIdleS, sizeof KeepIdleS);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &KeepIntervalS, sizeof KeepIntervalS);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &KeepCount, sizeof KeepCount);
  // Also while sent data waits for its acknowledgement.
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &UnacknowledgedMs, sizeof UnacknowledgedMs);
}

long Send(int socket, const char* bytes, size_t length, uint32_t& error) {
  for (;;) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE that could
    // end the process.
    const ssize_t n = ::send(socket, bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) return static_cast<long>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    // A return of 0 becomes EIO, so length must be above 0.
    error = n < 0 ? Errno() : EIO;
    return -1;
  }
}

long Receive(int socket, char* buffer, size_t size, uint32_t& error) {
  for (;;) {
    const ssize_t n = ::recv(socket, buffer, size, MSG_DONTWAIT);
    if (n > 0) return static_cast<long>(n);
    // recv also returns 0 for an empty buffer, so size must be above 0 or an open connection would
    // read as closed.
    if (n == 0) {
      error = ECONNRESET;
      return Closed;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    error = Errno();
    return -1;
  }
}

void Close(int descriptor) {
  if (descriptor >= 0) ::close(descriptor);
}

std::string ErrorText(uint32_t code) {
  // Undoes the shift made by HostLookup::Failure: 0x10002 gives -2 for gai_strerror.
  if (code > ResolverErrorBase && code < ResolverErrorBase + 1000)
    return gai_strerror(-static_cast<int>(code - ResolverErrorBase));
  // Gives null for an unknown number, which becomes an empty string.
  const char* text = strerrordesc_np(static_cast<int>(code));
  return text != nullptr ? text : std::string();
}

const addrinfo* NextAddress(const addrinfo* address) { return address != nullptr ? address->ai_next : nullptr; }

void FreeAddresses(addrinfo* list) {
  if (list != nullptr) freeaddrinfo(list);
}

}  // namespace quorvel::netsock
