// SPDX-License-Identifier: MIT
// The socket calls over winsock: WSAStartup once, non-blocking sockets, select for readiness,
// WSAGetLastError's codes read by FormatMessageW. A socket cannot take a number chosen for it, so
// a port keeps its placeholder (an unconnected socket) as its handle and its socket beside it.
#include <winsock2.h>
// after winsock2.h, whose types it uses
#include <mstcpip.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <string>

#include "io/net/net_socket.h"

namespace quorvel::netsock {
namespace {

// A dead network shows as a failed read after about 10 + 3 * 5 s instead of never.
constexpr ULONG KeepIdleMs = 10000, KeepIntervalMs = 5000;

// Each caller asks after a failed call, and 0 means success elsewhere, so a missing code becomes
// WSAENETDOWN and the failure is not lost.
uint32_t LastError() {
  const int error = ::WSAGetLastError();
  return static_cast<uint32_t>(error != 0 ? error : WSAENETDOWN);
}

// The step through unsigned keeps a handle with its top bit set from being sign-extended to 64
// bits. On 64-bit Windows -1 does not come back as INVALID_SOCKET this way, so Select and Close
// test for negative values first.
SOCKET AsSocket(int descriptor) { return static_cast<SOCKET>(static_cast<unsigned>(descriptor)); }

// Socket handles are small kernel handle values: they fit the port's int handle.
int AsDescriptor(SOCKET s) { return s == INVALID_SOCKET ? -1 : static_cast<int>(s); }

bool Started(uint32_t& error);

}  // namespace

bool StartNetwork(uint32_t& error) { return Started(error); }

namespace {

// call_once makes other threads wait for the first WSAStartup, and the kept result gives later
// callers the same answer: a failed start is not tried again. error is written on failure only.
// The code comes from WSAStartup's return value, as WSAGetLastError cannot be relied on before
// winsock is up.
bool Started(uint32_t& error) {
  static std::once_flag once;
  static int result = 0;
  std::call_once(once, [] {
    WSADATA data{};
    result = ::WSAStartup(MAKEWORD(2, 2), &data);
  });
  if (result != 0) error = static_cast<uint32_t>(result);
  return result == 0;
}

SOCKET NonBlockingSocket(int family, int type, int protocol) {
  // WSA_FLAG_NO_HANDLE_INHERIT keeps a child process from holding the connection open after this
  // process closes it.
  const SOCKET s = ::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  u_long on = 1;
  if (s != INVALID_SOCKET && ::ioctlsocket(s, static_cast<long>(FIONBIO), &on) != 0) {
    ::closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

}  // namespace

const Codes& Code() {
  static const Codes codes{WSAEINVAL,          WSAEBADF,          WSAETIMEDOUT,    WSAECONNRESET,  WSAEOPNOTSUPP,
                           ERROR_INVALID_DATA, ERROR_GEN_FAILURE, WSAECONNREFUSED, WSAEHOSTUNREACH};
  return codes;
}

// Receive reports an orderly close as WSAECONNRESET, which is listed here, so a peer that hangs up
// counts as gone just like a broken network.
bool IsGone(uint32_t code) {
  static constexpr uint32_t Gone[] = {WSAECONNRESET,  WSAECONNABORTED, WSAENOTCONN,      WSAENETDOWN,
                                      WSAENETUNREACH, WSAEHOSTDOWN,    WSAEHOSTUNREACH,  WSAENETRESET,
                                      WSAETIMEDOUT,   WSAESHUTDOWN,    ERROR_GEN_FAILURE};
  return std::find(std::begin(Gone), std::end(Gone), code) != std::end(Gone);
}

int OpenPlaceholder(uint32_t& error) {
  if (!Started(error)) return -1;
  const SOCKET s = NonBlockingSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) error = LastError();
  return AsDescriptor(s);
}

int StartConnect(int, const addrinfo& a, uint32_t& error) {
  const SOCKET s = NonBlockingSocket(a.ai_family, a.ai_socktype, a.ai_protocol);
  if (s == INVALID_SOCKET) {
    error = LastError();
    return -1;
  }
  // A non-blocking connect normally fails with WSAEWOULDBLOCK, which means it is under way. The
  // returned descriptor is therefore not yet connected: wait until it is ready for writing, then
  // ask ConnectResult how it ended.
  if (::connect(s, a.ai_addr, static_cast<int>(a.ai_addrlen)) == 0 || ::WSAGetLastError() == WSAEWOULDBLOCK)
    return AsDescriptor(s);
  // Read before closesocket, which may replace the thread's last error.
  error = LastError();
  ::closesocket(s);
  return -1;
}

// 0 means connected, but SO_ERROR is also 0 while the connect is still pending, so the answer
// counts only once Ready has reported the socket.
uint32_t ConnectResult(int socket) {
  int error = 0;
  int size = sizeof error;
  if (::getsockopt(AsSocket(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
    return LastError();
  return static_cast<uint32_t>(error);
}

namespace {

// select, which (unlike WSAPoll on older systems) reports a refused connect: in the exception set.
bool Select(int descriptor, bool forWrite, long ms) {
  // With no socket to wait on, the time is still slept away, so a caller that loops on WaitReady
  // does not spin.
  if (descriptor < 0) {
    if (ms > 0) ::Sleep(static_cast<DWORD>(ms));
    return false;
  }
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(AsSocket(descriptor), &ready);
  FD_SET(AsSocket(descriptor), &failed);
  // timeval takes seconds and microseconds: 1500 ms becomes 1 s and 500000 us. With 0 ms, as Ready
  // passes, select polls and returns at once.
  timeval wait{ms / 1000, (ms % 1000) * 1000};
  // Winsock ignores the first argument. A socket in the failed set counts as ready too, so the
  // next call on it can fetch the error; a timeout (0) and a failed select (-1) both give false.
  return ::select(0, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr, &failed, &wait) > 0;
}

}  // namespace

bool Ready(int descriptor, bool forWrite) { return Select(descriptor, forWrite, 0); }

void WaitReady(int descriptor, bool forWrite, int ms) { Select(descriptor, forWrite, ms); }

void Tune(int socket) {
  const SOCKET s = AsSocket(socket);
  const BOOL on = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  tcp_keepalive keep{1, KeepIdleMs, KeepIntervalMs};
  DWORD returned = 0;
  ::WSAIoctl(s, SIO_KEEPALIVE_VALS, &keep, sizeof keep, nullptr, 0, &returned, nullptr, nullptr);
}

long Send(int socket, const char* bytes, size_t length, uint32_t& error) {
  // winsock takes an int length, so one call offers at most 1 MiB. The result may be less than
  // length, and the caller sends the rest.
  const int chunk = static_cast<int>(std::min<size_t>(length, 1u << 20));
  const int n = ::send(AsSocket(socket), bytes, chunk, 0);
  if (n > 0) return n;
  if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) return 0;
  // length must be above 0: an empty send returns 0 as well, and this line reports that as a lost
  // connection.
  error = n == SOCKET_ERROR ? LastError() : static_cast<uint32_t>(WSAECONNRESET);
  return -1;
}

// Above 0 is a byte count, 0 means nothing has arrived yet, Closed is the peer's orderly end and
// -1 a failure. error is set for the last two only. size must not be 0, since recv would then
// return 0 and look like a close.
long Receive(int socket, char* buffer, size_t size, uint32_t& error) {
  const int chunk = static_cast<int>(std::min<size_t>(size, 1u << 20));
  const int n = ::recv(AsSocket(socket), buffer, chunk, 0);
  if (n > 0) return n;
  if (n == 0) {
    error = WSAECONNRESET;
    return Closed;
  }
  if (::WSAGetLastError() == WSAEWOULDBLOCK) return 0;
  error = LastError();
  return -1;
}

void Close(int descriptor) {
  if (descriptor >= 0) ::closesocket(AsSocket(descriptor));
}

std::string ErrorText(uint32_t code) {
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function stores a pointer to its own buffer here,
  // hence the cast of the pointer's address; that buffer is released with LocalFree once copied.
  wchar_t* text = nullptr;
  const DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  if (text != nullptr) ::LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ')) wide.pop_back();
  if (wide.empty()) return "error " + std::to_string(code);
  // The first call only measures. Because the length is passed explicitly, no terminating NUL is
  // counted, and utf8 gets exactly the text's size.
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size > 0 ? size : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr, nullptr);
  return utf8;
}

const addrinfo* NextAddress(const addrinfo* address) { return address != nullptr ? address->ai_next : nullptr; }

void FreeAddresses(addrinfo* list) {
  if (list != nullptr) ::freeaddrinfo(list);
}

}  // namespace quorvel::netsock
