// SPDX-License-Identifier: MIT
// The socket calls under NetSerial, the same on every system: one definition in posix_net_socket.cpp
// (BSD sockets, errno), one in win32_net_socket.cpp (winsock, WSAGetLastError). Nothing waits but
// WaitReady. Error codes are the system's own, so that ErrorText reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct addrinfo;

namespace quorvel::netsock {

// The failures NetSerial names itself, in the system's numbering.
struct Codes {
  uint32_t Invalid, BadHandle, TimedOut, ConnectionReset, NotSupported, Protocol, Io, ConnectionRefused,
      HostUnreachable;
};
const Codes& Code();
// Whether a failed send's or receive's code means the connection is gone (reset, closed, the
// network down or unreachable, the keepalive run out), not a fault of a working one.
bool IsGone(uint32_t code);

// Readies the system's sockets (once; later calls are free); false with the reason in error.
bool StartNetwork(uint32_t& error);
// A descriptor of its own that names a port from its first step on, before there is a socket;
// -1 with the reason in error.
int OpenPlaceholder(uint32_t& error);
// A fresh non-blocking stream socket for address, its connect begun. Where the system can, the
// socket takes the number slot (so a port's descriptor never changes); else it has a number of
// its own and slot stays as it is. -1, with the reason in error, when the connect failed at once.
int StartConnect(int slot, const addrinfo& address, uint32_t& error);
// The result of a connect that was under way: 0, or why it failed.
uint32_t ConnectResult(int socket);
// Whether the descriptor is ready, without waiting (a failed connect counts as ready to write).
bool Ready(int descriptor, bool forWrite);
// Waits at most ms for readiness (a negative descriptor: just the time).
void WaitReady(int descriptor, bool forWrite, int ms);
// Keys go out as typed; a dead network shows as a failed read within about half a minute.
void Tune(int socket);
// Bytes sent or received now: more than 0, 0 when the socket would wait, -1 with the reason in
// error; Receive gives Closed (error ConnectionReset) when the server closed the connection.
inline constexpr long Closed = -2;
long Send(int socket, const char* bytes, size_t length, uint32_t& error);
long Receive(int socket, char* buffer, size_t size, uint32_t& error);
// The socket (or placeholder) goes; where a port's socket has its own number, both are closed.
void Close(int descriptor);
// The system's words for an error code of these calls or of the lookup.
std::string ErrorText(uint32_t code);

// The addresses of a lookup, in turn; freed once.
const addrinfo* NextAddress(const addrinfo* address);
void FreeAddresses(addrinfo* list);

}  // namespace quorvel::netsock
