// SPDX-License-Identifier: MIT
// HostLookup: getaddrinfo on a detached worker, its answer handed over under a lock.
#include "io/net/host_lookup.h"

#include <netdb.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>

#include "io/net/net_serial.h"

namespace quorvel {

namespace {

// Resolves a host and port without making the caller wait on a name: the constructor settles
// numeric addresses itself, and a name goes to a thread that signals an eventfd when finished. The
// caller polls Descriptor() and calls Done() until it is true; Done() is what copies the worker's
// result over, so before that Failure() still reports the numeric attempt's EAI_NONAME.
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
  bool Abandoned = false;
  int Result = EAI_AGAIN;
  int Errno = 0;
  addrinfo* List = nullptr;
  int Signal = -1;
  ~Shared() {
    if (List != nullptr) freeaddrinfo(List);
    if (Signal >= 0) ::close(Signal);
  }
};

HostLookup::HostLookup(const std::string& host, const std::string& port) {
  const addrinfo numeric = StreamHints(AI_NUMERICHOST);
  result_ = getaddrinfo(host.c_str(), port.c_str(), &numeric, &list_);
  errno_ = errno;
  // AI_NUMERICHOST gives EAI_NONAME for a host that is not a numeric address, so only that goes on
  // to the worker; success and other errors are final.
  if (result_ != EAI_NONAME) {
    done_ = true;
    return;
  }
  list_ = nullptr;
  auto shared = std::make_shared<Shared>();
  shared->Signal = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (shared->Signal < 0) {
    result_ = EAI_SYSTEM;
    errno_ = errno;
    done_ = true;
    return;
  }
  shared_ = shared;
  std::thread([shared, host, port] {
    const addrinfo hints = StreamHints(AI_ADDRCONFIG);
    addrinfo* found = nullptr;
    const int result = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    const int error = errno;
    std::lock_guard<std::mutex> hold(shared->Lock);
    shared->Result = result;
    shared->Errno = error;
    shared->List = found;
    shared->Finished = true;
    const uint64_t one = 1;
    // Makes Descriptor() readable, which wakes a caller polling it.
    if (!shared->Abandoned) (void)!::write(shared->Signal, &one, sizeof one);
  }).detach();
}

HostLookup::~HostLookup() {
  if (list_ != nullptr) freeaddrinfo(list_);
  if (!shared_) return;
  // The guard ends before the member shared_ is released, so the mutex is unlocked while it still
  // exists, even if this is the last reference.
  std::lock_guard<std::mutex> hold(shared_->Lock);
  shared_->Abandoned = true;
}

bool HostLookup::Done() {
  if (done_) return true;
  std::lock_guard<std::mutex> hold(shared_->Lock);
  if (!shared_->Finished) return false;
  result_ = shared_->Result;
  errno_ = shared_->Errno;
  // Leaves null behind, so ~Shared does not free the list a second time.
  list_ = std::exchange(shared_->List, nullptr);
  done_ = true;
  return true;
}

int HostLookup::Descriptor() const { return shared_ && !done_ ? shared_->Signal : -1; }

addrinfo* HostLookup::TakeAddresses() { return std::exchange(list_, nullptr); }

uint32_t HostLookup::Failure() const {
  if (result_ == 0) return 0;
  if (result_ == EAI_SYSTEM) return static_cast<uint32_t>(errno_ != 0 ? errno_ : EIO);
  // glibc's EAI_ codes are negative: EAI_NONAME (-2) becomes 0x10002.
  return ResolverErrorBase + static_cast<uint32_t>(-result_);
}

}  // namespace quorvel
