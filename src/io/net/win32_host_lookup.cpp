// SPDX-License-Identifier: MIT
// HostLookup over winsock's getaddrinfo on a detached worker, its answer handed over under a lock.
// There is no descriptor to signal: the caller looks again on its tick.
#include <winsock2.h>
// after winsock2.h, whose types it uses
#include <ws2tcpip.h>

#include <mutex>
#include <thread>
#include <utility>

#include "io/net/host_lookup.h"
#include "io/net/net_socket.h"

namespace quorvel {

namespace {

addrinfo StreamHints(int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = flags | AI_NUMERICSERV;
  return hints;
}

}  // namespace

// Shared with the worker so that either side may finish last.
struct HostLookup::Shared {
  std::mutex Lock;
  bool Finished = false;
  int Result = WSATRY_AGAIN;
  addrinfo* List = nullptr;
  ~Shared() {
    if (List != nullptr) ::freeaddrinfo(List);
  }
};

HostLookup::HostLookup(const std::string& host, const std::string& port) {
  uint32_t error = 0;
  if (!netsock::StartNetwork(error)) {
    result_ = static_cast<int>(error);
    done_ = true;
    return;
  }
  const addrinfo numeric = StreamHints(AI_NUMERICHOST);
  result_ = ::getaddrinfo(host.c_str(), port.c_str(), &numeric, &list_);
  if (result_ != EAI_NONAME) {
    done_ = true;
    return;
  }
  list_ = nullptr;
  auto shared = std::make_shared<Shared>();
  shared_ = shared;
  std::thread([shared, host, port] {
    const addrinfo hints = StreamHints(AI_ADDRCONFIG);
    addrinfo* found = nullptr;
    const int result = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    std::lock_guard<std::mutex> hold(shared->Lock);
    shared->Result = result;
    shared->List = found;
    shared->Finished = true;
  }).detach();
}

HostLookup::~HostLookup() {
  if (list_ != nullptr) ::freeaddrinfo(list_);
}

bool HostLookup::Done() {
  if (done_) return true;
  std::lock_guard<std::mutex> hold(shared_->Lock);
  if (!shared_->Finished) return false;
  result_ = shared_->Result;
  list_ = std::exchange(shared_->List, nullptr);
  done_ = true;
  return true;
}

int HostLookup::Descriptor() const { return -1; }

addrinfo* HostLookup::TakeAddresses() { return std::exchange(list_, nullptr); }

// getaddrinfo's codes are winsock's own (WSAHOST_NOT_FOUND, ...): FormatMessageW reads them.
uint32_t HostLookup::Failure() const { return result_ == 0 ? 0 : static_cast<uint32_t>(result_); }

}  // namespace quorvel
