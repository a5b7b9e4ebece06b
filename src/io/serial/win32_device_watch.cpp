// SPDX-License-Identifier: MIT
// Win32DeviceWatch: COM names looked up in the port list.
#include "io/serial/win32_device_watch.h"

#include "io/serial/win32_port_list.h"

namespace quorvel {

std::string Win32DeviceWatch::StableName(const std::string& path) {
  const std::string name = ComPortName(path);
  return name.empty() ? path : name;
}

bool Win32DeviceWatch::Watch(const std::string& name) {
  (void)name;
  return false;
}

std::string Win32DeviceWatch::Resolve(const std::string& name) const {
  return ComPortPresent(name) ? ComPortName(name) : std::string();
}

}  // namespace quorvel
