// SPDX-License-Identifier: MIT
// What the port list calls each UART of a sysfs tree, as kernels before and from 6.5 lay it out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "io/serial/port_list.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

struct PortListSysfs : ::testing::Test {
  fs::path Root;
  fs::path Sys, Dev;

  void SetUp() override {
    Root = fs::temp_directory_path() /
           ("quorvel-port-list-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Root);
    Sys = Root / "sys";
    Dev = Root / "dev";
    fs::create_directories(Dev);
  }
  void TearDown() override { fs::remove_all(Root); }

  // A device folder on a bus, bound to a driver of that bus.
  fs::path Device(const fs::path& dir, const std::string& bus, const std::string& driver) {
    const fs::path drivers = Sys / "bus" / bus / "drivers" / driver;
    fs::create_directories(drivers);
    fs::create_directories(dir);
    fs::create_directory_symlink(Sys / "bus" / bus, dir / "subsystem");
    fs::create_directory_symlink(drivers, dir / "driver");
    return dir;
  }
  // The serial core's controller and port devices under a chip's device, as from kernel 6.5.
  fs::path SerialBase(const fs::path& chip, const std::string& name) {
    const fs::path ctrl = Device(chip / (name + ":0"), "serial-base", "ctrl");
    return Device(ctrl / (name + ":0.0"), "serial-base", "port");
  }
  void Tty(const std::string& name, const fs::path& device) {
    const fs::path dir = Sys / "class/tty" / name;
    fs::create_directories(dir);
    fs::create_directory_symlink(device, dir / "device");
    std::ofstream(dir / "type") << "4\n";
    std::ofstream(Dev / name) << "";
  }
};

TEST_F(PortListSysfs, AUartIsCalledByItsChipsDriverOnEveryKernel) {
  // From 6.5: the tty's device is the serial core's port, two levels below the chip.
  const fs::path pnp = Device(Sys / "devices/pnp0/00:00", "pnp", "serial");
  Tty("ttyS0", SerialBase(pnp, "00:00"));
  const fs::path pl011 = Device(Sys / "devices/platform/soc/fe201000.serial", "amba", "uart-pl011");
  Tty("ttyAMA0", SerialBase(pl011, "fe201000.serial"));
  // Before 6.5: the tty's device is the chip itself.
  Tty("ttyS4", Device(Sys / "devices/pci0000:00/0000:00:16.3", "pci", "serial"));
  // A chip whose driver is not known: nothing is said rather than the serial core's name.
  const fs::path bare = Sys / "devices/platform/bare";
  fs::create_directories(bare);
  Tty("ttyS5", SerialBase(bare, "bare"));

  const struct {
    std::string Name, Description;
  } expected[] = {{"ttyAMA0", "uart-pl011"}, {"ttyS0", "serial"}, {"ttyS4", "serial"}, {"ttyS5", ""}};
  const std::vector<PluggedPort> listed = ListPluggedPorts(Sys.string(), Dev.string());
  const std::vector<PortChoice> offered = ListPlugInPorts(Sys.string(), Dev.string());
  ASSERT_EQ(listed.size(), std::size(expected));
  ASSERT_EQ(offered.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].Name);
    EXPECT_EQ(listed[i].Device, (Dev / expected[i].Name).string());
    EXPECT_EQ(listed[i].Description, expected[i].Description);
    EXPECT_EQ(offered[i].Path, (Dev / expected[i].Name).string());
    EXPECT_EQ(offered[i].Description, expected[i].Description);
  }
}

}  // namespace
}  // namespace quorvel
