// SPDX-License-Identifier: MIT
// DeviceWatch for COM ports: the name is what Windows gives the adapter again when it returns.
#pragma once

#include <string>

#include "platform/device_watch.h"

namespace quorvel {

// Nothing here turns readable: Watch says so, and the caller looks again now and then, each look
// one read of the port list (never an open of the port).
class Win32DeviceWatch final : public DeviceWatch {
 public:
  std::string StableName(const std::string& path) override;
  bool Watch(const std::string& name) override;
  void Stop() override {}
  int Descriptor() const override { return -1; }
  void Drain() override {}
  std::string Resolve(const std::string& name) const override;
};

}  // namespace quorvel
