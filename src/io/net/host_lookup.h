// SPDX-License-Identifier: MIT
// A TCP stream's addresses, looked up without waiting: a numeric address at once, a host name on
// a worker thread that signals a descriptor when it is done.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct addrinfo;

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
  // 0, or why it failed as the system's error texts number it. Meaningful once Done.
  uint32_t Failure() const;
  // The addresses, once Done with no failure; the caller frees them (netsock::FreeAddresses).
  addrinfo* TakeAddresses();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  bool done_ = false;
  int result_ = -1;  // the lookup's own code; -1 while none
  int errno_ = 0;
  addrinfo* list_ = nullptr;
};

}  // namespace quorvel
