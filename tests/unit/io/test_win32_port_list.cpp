// SPDX-License-Identifier: MIT
// The COM port list as CONNECT offers it: counted order, one entry a name, the adapter's name.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "io/serial/win32_port_list.h"

namespace quorvel {
namespace {

TEST(Win32PortList, PortsAreCountedInOrderOnceEachWithTheAdaptersName) {
  // The entries are out of order, name COM2 twice and have one port in lower case. Of the two COM2
  // entries the first gives the description, and com3 must be put in upper case to find its
  // friendly name.
  const std::vector<ComEntry> entries = {
      {"\\Device\\VCP0", "COM10"},           {"\\Device\\Serial1", "COM2"}, {"\\Device\\CNCA0", "CNCA0"},
      {"\\Device\\ProlificSerial0", "com3"}, {"\\Device\\Serial0", "COM1"}, {"\\Device\\Serial1b", "COM2"},
  };
  const std::map<std::string, std::string> friendly = {
      {"COM10", "USB Serial Port (COM10)"},
      {"COM3", "Prolific USB-to-Serial Comm Port (COM3)"},
      {"COM1", "Communications Port"},
  };
  const std::vector<PortChoice> got = OrderComPorts(entries, friendly);
  // Sorting by number puts COM10 after COM3, where sorting as text would put it before COM2; a
  // name without a number goes last. The "(COM10)" at the end of a friendly name is dropped, and a
  // port without a friendly name takes the last part of its device path.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"COM1", "Communications Port"}, {"COM2", "Serial1"}, {"COM3", "Prolific USB-to-Serial Comm Port"},
      {"COM10", "USB Serial Port"},    {"CNCA0", "CNCA0"},
  };
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].Path, want[i].first) << i;
    EXPECT_EQ(got[i].Description, want[i].second) << i;
  }
}

TEST(Win32PortList, ThePortNameOfAPathIsUpperCaseWithoutTheDevicePrefix) {
  const std::pair<std::string, std::string> cases[] = {
      {"COM3", "COM3"}, {"com12", "COM12"}, {"\\\\.\\com7", "COM7"}, {"\\\\?\\COM4", "COM4"}, {"", ""},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(ComPortName(path), name) << path;
}

}  // namespace
}  // namespace quorvel
