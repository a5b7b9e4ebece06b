// The serial ports plugged into this machine, as sysfs and udev's /dev/serial/by-id show them.
#pragma once

#include <string>
#include <vector>

namespace quorvel {

struct PortChoice {
  std::string Path;         // what the connect text begins with
  std::string Description;  // "USB 0403:6001 FTDI FT232R USB UART", empty when unknown
};

// The stable /dev/serial/by-id names first (sorted), then each tty of /sys/class/tty that has a
// device behind it: a UART that reports no type (an unused legacy ttyS slot) is left out, and
// so is a tty whose node is missing under devRoot. The roots are parameters for tests.
std::vector<PortChoice> ListPlugInPorts(const std::string& sysRoot = "/sys", const std::string& devRoot = "/dev");

}  // namespace quorvel
