// SPDX-License-Identifier: MIT
// A TCP stream's addresses, looked up without waiting: a numeric address at once, a host name on
// a worker thread that signals a descriptor when it is done.
#pragma once

#include <netdb.h>

#include <memory>
#include <string>

namespace quorvel {

class HostLookup {
 public:
  HostLookup(const std::string& host, const std::string& port);
  // A lookup still running is abandoned: the worker frees what it finds.
  ~HostLookup();
  HostLookup(const HostLookup&) = delete;
  HostLookup& operator=(const HostLookup&) = delete;

  // Never waits.
  bool Done();
  // Turns readable once the worker is done; -1 when there is no worker.
  int Descriptor() const;
  // 0, or the EAI_ code (EAI_SYSTEM: see SystemError). Meaningful once Done.
  int Result() const { return result_; }
  int SystemError() const { return errno_; }
  // The addresses, once Done with Result 0; the caller frees them with freeaddrinfo.
  addrinfo* TakeAddresses();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  bool done_ = false;
  int result_ = EAI_AGAIN;
  int errno_ = 0;
  addrinfo* list_ = nullptr;
};

}  // namespace quorvel
