// SPDX-License-Identifier: MIT
// DeviceWatch over inotify: stable names from /dev/serial/by-id, a watch on their folders.
#pragma once

#include <string>

#include "platform/device_watch.h"

namespace quorvel {

inline constexpr const char* ByIdFolder = "/dev/serial/by-id";

class InotifyDeviceWatch final : public DeviceWatch {
 public:
  // The by-id folder is a parameter for tests.
  explicit InotifyDeviceWatch(std::string byIdFolder = ByIdFolder);
  ~InotifyDeviceWatch() override;
  InotifyDeviceWatch(const InotifyDeviceWatch&) = delete;
  InotifyDeviceWatch& operator=(const InotifyDeviceWatch&) = delete;

  std::string StableName(const std::string& path) override;
  bool Watch(const std::string& name) override;
  void Stop() override;
  int Descriptor() const override { return fd_; }
  void Drain() override;
  std::string Resolve(const std::string& name) const override;

 private:
  bool AddWatches();

  std::string byId_;
  std::string name_;
  int fd_ = -1;
};

}  // namespace quorvel
