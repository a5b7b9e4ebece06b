// SPDX-License-Identifier: MIT
// The local serial ports over Win32: COMn ports, the SERIALCOMM map, a polled watch.
#include "io/serial/system_serial.h"
#include "io/serial/win32_device_watch.h"
#include "io/serial/win32_port_list.h"
#include "io/serial/win32_serial.h"

namespace quorvel {

std::unique_ptr<SerialApi> MakeLocalSerial() { return std::make_unique<Win32Serial>(); }
std::unique_ptr<DeviceWatch> MakeDeviceWatch() { return std::make_unique<Win32DeviceWatch>(); }
std::vector<PortChoice> ListLocalPorts() { return ListComPorts(); }

std::vector<PluggedPort> ListLocalDevices() {
  std::vector<PluggedPort> out;
  for (PortChoice& c : ListComPorts()) out.push_back({std::move(c.Path), {}, std::move(c.Description)});
  return out;
}

}  // namespace quorvel
