// SPDX-License-Identifier: MIT
// This system's local serial ports, whatever the system: the port calls, the ports there are,
// the watch for a device's return. Each platform defines these in its own adapter file.
#pragma once

#include <memory>
#include <vector>

#include "io/serial/port_list.h"
#include "platform/device_watch.h"
#include "platform/serial_api.h"

namespace quorvel {

std::unique_ptr<SerialApi> MakeLocalSerial();
std::unique_ptr<DeviceWatch> MakeDeviceWatch();
// What CONNECT offers: the ports by the names a connect text takes, with what each is.
std::vector<PortChoice> ListLocalPorts();
// What --list prints: one entry per device, with its other stable names.
std::vector<PluggedPort> ListLocalDevices();

}  // namespace quorvel
