// SPDX-License-Identifier: MIT
// Port listing: plain reads of sysfs attributes, nothing opened, nothing kept.
#include "io/serial/port_list.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace quorvel {

namespace {

namespace fs = std::filesystem;

// A sysfs attribute's first line, trimmed; empty when absent.
std::string Attribute(const fs::path& dir, const char* name) {
  std::ifstream in(dir / name);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.pop_back();
  return line;
}

// The USB device above a tty's device: the first ancestor with a vendor and product id.
std::string UsbDescription(const fs::path& device) {
  std::error_code ec;
  fs::path dir = fs::canonical(device, ec);
  for (int depth = 0; !ec && depth < 8 && dir.has_relative_path(); ++depth, dir = dir.parent_path()) {
    const std::string vendor = Attribute(dir, "idVendor"), product = Attribute(dir, "idProduct");
    if (vendor.empty() || product.empty()) continue;
    std::string text = "USB " + vendor + ":" + product;
    for (const char* name : {"manufacturer", "product"})
      if (const std::string s = Attribute(dir, name); !s.empty()) text += " " + s;
    return text;
  }
  return std::string();
}

// A legacy UART slot with no chip behind it reports type 0 (PORT_UNKNOWN).
bool RealDevice(const fs::path& tty) {
  std::error_code ec;
  if (!fs::exists(tty / "device", ec)) return false;
  return Attribute(tty, "type") != "0";
}

// From kernel 6.5 a UART's tty hangs off the serial core's own port and controller devices
// (bus serial-base, drivers "port" and "ctrl"); the chip's driver is on the device above them.
fs::path HardwareDevice(const fs::path& device) {
  std::error_code ec;
  fs::path dir = fs::canonical(device, ec);
  if (ec) return device;
  for (int depth = 0; depth < 4 && dir.has_relative_path(); ++depth) {
    const fs::path bus = fs::read_symlink(dir / "subsystem", ec);
    if (ec || bus.filename() != "serial-base") break;
    dir = dir.parent_path();
  }
  return dir;
}

std::string Describe(const fs::path& tty) {
  const std::string usb = UsbDescription(tty / "device");
  if (!usb.empty()) return usb;
  std::error_code ec;
  const fs::path driver = fs::read_symlink(HardwareDevice(tty / "device") / "driver", ec);
  return ec ? std::string() : driver.filename().string();
}

std::vector<PortChoice> TtyPorts(const fs::path& sysRoot, const fs::path& devRoot) {
  std::vector<PortChoice> out;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(sysRoot / "class" / "tty", ec)) {
    const std::string name = e.path().filename().string();
    if (!RealDevice(e.path()) || !fs::exists(devRoot / name, ec)) continue;
    out.push_back({(devRoot / name).string(), Describe(e.path())});
  }
  std::sort(out.begin(), out.end(), [](const PortChoice& a, const PortChoice& b) { return a.Path < b.Path; });
  return out;
}

std::vector<PortChoice> ById(const fs::path& devRoot, const std::vector<PortChoice>& ttys) {
  std::vector<PortChoice> out;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(devRoot / "serial" / "by-id", ec)) {
    const fs::path target = fs::weakly_canonical(e.path(), ec);
    std::string description;
    for (const PortChoice& t : ttys)
      if (fs::path(t.Path).filename() == target.filename()) description = t.Description;
    out.push_back({e.path().string(), description});
  }
  std::sort(out.begin(), out.end(), [](const PortChoice& a, const PortChoice& b) { return a.Path < b.Path; });
  return out;
}

}  // namespace

std::vector<PortChoice> ListPlugInPorts(const std::string& sysRoot, const std::string& devRoot) {
  const std::vector<PortChoice> ttys = TtyPorts(sysRoot, devRoot);
  std::vector<PortChoice> all = ById(devRoot, ttys);
  all.insert(all.end(), ttys.begin(), ttys.end());
  return all;
}

std::vector<PluggedPort> ListPluggedPorts(const std::string& sysRoot, const std::string& devRoot) {
  std::vector<PluggedPort> out;
  for (PortChoice& t : TtyPorts(sysRoot, devRoot)) out.push_back({std::move(t.Path), {}, std::move(t.Description)});
  std::error_code ec;
  for (const PortChoice& id : ById(devRoot, {})) {
    // The link's own target, so that a device whose node has gone is still named as /dev names it.
    const fs::path link = fs::read_symlink(id.Path, ec);
    const std::string target = ec ? id.Path : (fs::path(id.Path).parent_path() / link).lexically_normal().string();
    const auto same = [&](const PluggedPort& p) {
      return fs::path(p.Device).filename() == fs::path(target).filename();
    };
    auto it = std::find_if(out.begin(), out.end(), same);
    if (it == out.end()) it = out.insert(out.end(), {target, {}, id.Description});
    it->ById.push_back(id.Path);
  }
  std::sort(out.begin(), out.end(), [](const PluggedPort& a, const PluggedPort& b) { return a.Device < b.Device; });
  return out;
}

}  // namespace quorvel
