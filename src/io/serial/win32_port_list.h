// SPDX-License-Identifier: MIT
// The serial ports Windows knows now: the registry's SERIALCOMM map, named through SetupAPI.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "io/serial/port_list.h"

namespace quorvel {

// One value of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: the driver's device object and its port name.
struct ComEntry {
  std::string Device;  // "\Device\Serial0", "\Device\VCP0"
  std::string Name;    // "COM1"
};

// The port name a path opens: "\\.\com12" is COM12. Names are upper case, as Windows shows them.
std::string ComPortName(const std::string& path);

// One choice per name, COM2 before COM10 and other names after the COM ones. The description is
// the adapter's name where Windows knows it (without its "(COMn)"), else the driver's object.
std::vector<PortChoice> OrderComPorts(const std::vector<ComEntry>& entries,
                                      const std::map<std::string, std::string>& friendlyNames);

std::vector<ComEntry> ReadSerialCommMap();
// Port name -> the device's friendly name, for the ports SetupAPI lists as present.
std::map<std::string, std::string> PortFriendlyNames();
std::vector<PortChoice> ListComPorts();
// Whether the name is in the SERIALCOMM map now: a registry read, nothing opened.
bool ComPortPresent(const std::string& name);
// "ports on this machine now: COM1, COM3", or that there is none.
std::string PortsPresentHint();

}  // namespace quorvel
