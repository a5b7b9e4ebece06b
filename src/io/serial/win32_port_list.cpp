// SPDX-License-Identifier: MIT
// The port list from the registry and SetupAPI: reads only, nothing opened, nothing kept.
#include "io/serial/win32_port_list.h"

#include <algorithm>
#include <cstdint>

#include "io/serial/win32_text.h"

#include <windows.h>
// After windows.h, which it needs.
#include <setupapi.h>

namespace quorvel {

namespace {

// Caps how many names PortsPresentHint spells out; with seven ports, six are named and ", ..."
// stands for the last.
constexpr size_t PortsNamed = 6;

// The Ports device class (COM and LPT), GUID_DEVCLASS_PORTS.
const GUID PortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched.
std::string Upper(std::string s) {
  for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return s;
}

// COMn's n, or 0 for a name of another kind.
uint32_t ComNumber(const std::string& name) {
  // Three letters and one to five digits: n stays at or below 99999 and cannot overflow. COM0 also
  // yields 0 and so counts as a name of another kind.
  if (name.size() < 4 || name.size() > 8 || name.compare(0, 3, "COM") != 0) return 0;
  uint32_t n = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    n = n * 10 + static_cast<uint32_t>(name[i] - '0');
  }
  return n;
}

// Numbered COM ports come first, by number, so COM3 precedes COM10, which a text compare would
// reverse. Other names follow in text order, and the text also settles equal numbers such as COM3
// and COM03.
bool CountedBefore(const std::string& a, const std::string& b) {
  const uint32_t na = ComNumber(a), nb = ComNumber(b);
  if ((na == 0) != (nb == 0)) return na != 0;
  if (na != nb) return na < nb;
  return a < b;
}

// "USB Serial Port (COM3)" -> "USB Serial Port".
std::string WithoutPortName(std::string friendly, const std::string& name) {
  const std::string suffix = " (" + name + ")";
  // Only the tail is upper-cased for the compare, so name must already be upper case, as
  // ComPortName returns it. A text that is nothing but the suffix is kept, so the description
  // never becomes empty here.
  if (friendly.size() > suffix.size() && Upper(friendly.substr(friendly.size() - suffix.size())) == suffix)
    friendly.erase(friendly.size() - suffix.size());
  return friendly;
}

// bytes is the size the registry call reported, not a character count. Stored strings may or may
// not include their terminator, so trailing nulls are stripped rather than one assumed.
std::wstring RegistryText(const std::vector<wchar_t>& data, DWORD bytes) {
  std::wstring text(data.data(), bytes / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

// Empty when the property is missing, is not a plain string or does not fit the 512 characters;
// the caller then tries another source.
std::string DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property) {
  std::vector<wchar_t> data(512);
  DWORD type = 0, bytes = 0;
  if (!::SetupDiGetDeviceRegistryPropertyW(set, &info, property, &type, reinterpret_cast<BYTE*>(data.data()),
                                           static_cast<DWORD>(data.size() * sizeof(wchar_t)), &bytes) ||
      type != REG_SZ)
    return std::string();
  return Utf8FromWide(RegistryText(data, bytes));
}

}  // namespace

std::string ComPortName(const std::string& path) {
  std::string name = path;
  // Both device prefixes are four characters long, so \\.\com12 becomes COM12.
  for (const char* prefix : {"\\\\.\\", "\\\\?\\"})
    if (name.rfind(prefix, 0) == 0) name.erase(0, 4);
  return Upper(name);
}

// Works on its arguments alone. The keys of friendlyNames must be in ComPortName's form, or the
// lookup misses.
std::vector<PortChoice> OrderComPorts(const std::vector<ComEntry>& entries,
                                      const std::map<std::string, std::string>& friendlyNames) {
  std::vector<PortChoice> out;
  for (const ComEntry& e : entries) {
    const std::string name = ComPortName(e.Name);
    if (name.empty()) continue;
    // The first entry for a name wins; later duplicates are dropped.
    if (std::any_of(out.begin(), out.end(), [&](const PortChoice& c) { return c.Path == name; })) continue;
    std::string description;
    if (const auto it = friendlyNames.find(name); it != friendlyNames.end())
      description = WithoutPortName(it->second, name);
    if (description.empty()) {
      description = e.Device;
      // Drops the eight characters of the prefix: \Device\Serial0 is shown as Serial0.
      if (description.rfind("\\Device\\", 0) == 0) description.erase(0, 8);
    }
    out.push_back({name, description});
  }
  std::sort(out.begin(), out.end(),
            [](const PortChoice& a, const PortChoice& b) { return CountedBefore(a.Path, b.Path); });
  return out;
}

// A key that cannot be opened gives an empty list, the same result as a machine without ports.
std::vector<ComEntry> ReadSerialCommMap() {
  std::vector<ComEntry> entries;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS)
    return entries;
  for (DWORD i = 0;; ++i) {
    wchar_t valueName[256];
    // Both sizes are set anew on each pass because the call overwrites them with the lengths it
    // found. The name's is in characters, the data's in bytes.
    DWORD nameLength = static_cast<DWORD>(std::size(valueName));
    std::vector<wchar_t> data(256);
    DWORD type = 0, bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    const LONG result =
        ::RegEnumValueW(key, i, valueName, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &bytes);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS || type != REG_SZ) continue;
    entries.push_back({Utf8FromWide(std::wstring(valueName, nameLength)), Utf8FromWide(RegistryText(data, bytes))});
  }
  ::RegCloseKey(key);
  return entries;
}

std::map<std::string, std::string> PortFriendlyNames() {
  std::map<std::string, std::string> names;
  const HDEVINFO set = ::SetupDiGetClassDevsW(&PortsClass, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return names;
  SP_DEVINFO_DATA info{};
  // SetupAPI rejects the structure unless its size is filled in before the first call.
  info.cbSize = sizeof info;
  for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &info); ++i) {
    const HKEY key = ::SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    // This call reports failure as INVALID_HANDLE_VALUE, not as a null key.
    if (key == INVALID_HANDLE_VALUE) continue;
    std::vector<wchar_t> data(64);
    DWORD type = 0, bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    const bool named = ::RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                                          &bytes) == ERROR_SUCCESS &&
                       type == REG_SZ;
    ::RegCloseKey(key);
    if (!named) continue;
    std::string friendly = DeviceProperty(set, info, SPDRP_FRIENDLYNAME);
    if (friendly.empty()) friendly = DeviceProperty(set, info, SPDRP_DEVICEDESC);
    // Stored under the normalised name so that OrderComPorts finds it.
    if (!friendly.empty()) names[ComPortName(Utf8FromWide(RegistryText(data, bytes)))] = friendly;
  }
  ::SetupDiDestroyDeviceInfoList(set);
  return names;
}

std::vector<PortChoice> ListComPorts() { return OrderComPorts(ReadSerialCommMap(), PortFriendlyNames()); }

bool ComPortPresent(const std::string& name) {
  const std::string wanted = ComPortName(name);
  const std::vector<ComEntry> entries = ReadSerialCommMap();
  return !wanted.empty() &&
         std::any_of(entries.begin(), entries.end(), [&](const ComEntry& e) { return ComPortName(e.Name) == wanted; });
}

std::string PortsPresentHint() {
  // Only the names are printed, so the friendly names, which need a walk over the devices, are
  // left out.
  const std::vector<PortChoice> ports = OrderComPorts(ReadSerialCommMap(), {});
  if (ports.empty()) return "no serial port is present now";
  std::string text = "ports on this machine now:";
  for (size_t i = 0; i < ports.size() && i < PortsNamed; ++i) text += (i == 0 ? " " : ", ") + ports[i].Path;
  if (ports.size() > PortsNamed) text += ", ...";
  return text;
}

}  // namespace quorvel
