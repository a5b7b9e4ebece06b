// SPDX-License-Identifier: MIT
// The local serial ports over termios, sysfs and inotify.
#include "io/serial/device_watch.h"
#include "io/serial/posix_serial.h"
#include "io/serial/system_serial.h"

namespace quorvel {

std::unique_ptr<SerialApi> MakeLocalSerial() { return std::make_unique<PosixSerial>(); }
std::unique_ptr<DeviceWatch> MakeDeviceWatch() { return std::make_unique<InotifyDeviceWatch>(); }
std::vector<PortChoice> ListLocalPorts() { return ListPlugInPorts(); }
std::vector<PluggedPort> ListLocalDevices() { return ListPluggedPorts(); }

}  // namespace quorvel
