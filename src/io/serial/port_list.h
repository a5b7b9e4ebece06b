// SPDX-License-Identifier: MIT
// The serial ports plugged into this machine, as sysfs and udev's /dev/serial/by-id show them.
#pragma once

#include <string>
#include <vector>

namespace quorvel {

struct PortChoice {
  std::string Path;         // what a PortSpec begins with
  std::string Description;  // "USB 0403:6001 FTDI FT232R USB UART", empty when unknown
};

// The stable /dev/serial/by-id names first (sorted), then each tty of /sys/class/tty that has a
// device behind it: a UART that reports no type (an unused legacy ttyS slot) is left out, and
// so is a tty whose node is missing under devRoot. The roots are parameters for tests.
std::vector<PortChoice> ListPlugInPorts(const std::string& sysRoot = "/sys", const std::string& devRoot = "/dev");

// The same ports, one entry per device: its stable by-id names beside it.
struct PluggedPort {
  std::string Device;             // "/dev/ttyUSB0"
  std::vector<std::string> ById;  // the /dev/serial/by-id names that lead to it, sorted
  std::string Description;        // as in PortChoice
};

// Each tty that ListPlugInPorts offers, sorted by device; a by-id name whose tty sysfs does not
// show stands for itself, with its link's target as the device.
std::vector<PluggedPort> ListPluggedPorts(const std::string& sysRoot = "/sys", const std::string& devRoot = "/dev");

}  // namespace quorvel
