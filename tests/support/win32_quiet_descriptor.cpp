// SPDX-License-Identifier: MIT
// The quiet descriptor as a bound datagram socket nobody sends to: Qt watches only sockets there.
#include <winsock2.h>

#include "support/quiet_descriptor.h"

namespace quorvel::test {

QuietDescriptor::QuietDescriptor() {
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
  const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::closesocket(s);
    return;
  }
  fd_ = static_cast<int>(s);
}

QuietDescriptor::~QuietDescriptor() {
  if (fd_ >= 0) ::closesocket(static_cast<SOCKET>(fd_));
  if (fd_ >= 0 || other_ >= 0) ::WSACleanup();
}

}  // namespace quorvel::test
