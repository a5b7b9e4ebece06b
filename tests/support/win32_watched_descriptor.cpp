// SPDX-License-Identifier: MIT
// The watched descriptor as a bound, non-blocking datagram socket, a datagram to itself waiting
// in it while raised: Qt watches only sockets there.
#include <winsock2.h>

#include "support/watched_descriptor.h"

namespace quorvel::test {

WatchedDescriptor::WatchedDescriptor() {
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
  other_ = 0;  // WSAStartup to be undone
  const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  u_long nonBlocking = 1;
  if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    ::closesocket(s);
    return;
  }
  fd_ = static_cast<int>(s);
}

WatchedDescriptor::~WatchedDescriptor() {
  if (fd_ >= 0) ::closesocket(static_cast<SOCKET>(fd_));
  if (other_ >= 0) ::WSACleanup();
}

void WatchedDescriptor::Raise() const {
  sockaddr_in self{};
  int size = sizeof self;
  const SOCKET s = static_cast<SOCKET>(fd_);
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&self), &size) == 0)
    ::sendto(s, "x", 1, 0, reinterpret_cast<const sockaddr*>(&self), size);
}

void WatchedDescriptor::Lower() const {
  char b[64];
  while (::recv(static_cast<SOCKET>(fd_), b, sizeof b, 0) > 0) {}
}

}  // namespace quorvel::test
