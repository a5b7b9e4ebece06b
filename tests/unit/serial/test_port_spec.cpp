// SPDX-License-Identifier: MIT
// PortSpec split into port name and speed, and the network port names.
#include <gtest/gtest.h>

#include "io/net/net_serial.h"
#include "serial/port_spec.h"
#include "serial/serial_port.h"
#include "support/fakes.h"

namespace quorvel {
namespace {

// Tables run good and bad texts through SplitPortSpec and ParseNetworkPortName, checking first
// whether there is a result and then its fields. The last two tests type a port text at the fake
// connect prompt and look in the recorded calls for the name that reached CreateFile, which covers
// the way from prompt to open.
struct SplitCase {
  const char* Text;
  std::optional<PortSpecParts> Parts;
};

TEST(PortSpec, SplitsLocalNamesAtTheFirstColonAndNetworkNamesAfterThePort) {
  const SplitCase cases[] = {
      {"ttyUSB0:9600", PortSpecParts{"ttyUSB0", "9600"}},
      {"COM3:9600:1", PortSpecParts{"COM3", "9600:1"}},
      {":9600", PortSpecParts{"", "9600"}},
      {"COM3", std::nullopt},
      {"/dev/x://y:1", PortSpecParts{"/dev/x", "//y:1"}},
      {"rfc2217://127.0.0.1:2000:115200", PortSpecParts{"rfc2217://127.0.0.1:2000", "115200"}},
      {"tcp://[::1]:2000:9600", PortSpecParts{"tcp://[::1]:2000", "9600"}},
      {"rfc2217://[fe80::1%lo]:23:9600:x", PortSpecParts{"rfc2217://[fe80::1%lo]:23", "9600:x"}},
      {"TCP://board:4001:fast", PortSpecParts{"TCP://board:4001", "fast"}},
      {"rfc2217://board:2000", std::nullopt},
      {"rfc2217://[::1]:2000", std::nullopt},
      {"rfc2217://[::1:2000:9600", std::nullopt},
      {"tcp://board", std::nullopt},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const auto got = SplitPortSpec(c.Text);
    ASSERT_EQ(got.has_value(), c.Parts.has_value());
    if (!got) continue;
    EXPECT_EQ(got->PortName, c.Parts->PortName);
    EXPECT_EQ(got->SpeedText, c.Parts->SpeedText);
  }
}

// Host and Port are compared only in valid rows; the others leave them empty.
struct NameCase {
  const char* Name;
  bool Valid;
  bool Telnet;
  const char* Host;
  const char* Port;
};

TEST(PortSpec, NetworkPortNames) {
  // Ports run from 1 to 65535, digits only. Brackets are for IPv6 addresses, with or without a
  // zone, and are stripped from Host; "[board]" is refused. So are an empty host and one holding a
  // slash, a space or a semicolon.
  const NameCase cases[] = {
      {"rfc2217://127.0.0.1:2000", true, true, "127.0.0.1", "2000"},
      {"tcp://[::1]:65535", true, false, "::1", "65535"},
      {"Rfc2217://lab-pi.local:1", true, true, "lab-pi.local", "1"},
      {"tcp://host:0", false, false, "", ""},
      {"tcp://host:65536", false, false, "", ""},
      {"tcp://host:20x", false, false, "", ""},
      {"tcp://:2000", false, false, "", ""},
      {"tcp://[]:2000", false, false, "", ""},
      {"tcp://a/b:2000", false, false, "", ""},
      {"tcp://[::1]2000", false, false, "", ""},
      {"tcp://no host:2000", false, false, "", ""},
      {"tcp://[board]:2000", false, false, "", ""},
      {"tcp://[fe80::1%eth0]:2000", true, false, "fe80::1%eth0", "2000"},
      {"tcp://host;rm:2000", false, false, "", ""},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_TRUE(IsNetworkPortName(c.Name));
    const auto got = ParseNetworkPortName(c.Name);
    ASSERT_EQ(got.has_value(), c.Valid);
    if (!got) continue;
    EXPECT_EQ(got->Telnet, c.Telnet);
    EXPECT_EQ(got->Host, c.Host);
    EXPECT_EQ(got->Port, c.Port);
  }
  EXPECT_FALSE(IsNetworkPortName("/dev/ttyUSB0"));
  EXPECT_FALSE(IsNetworkPortName("ttyS0"));
  EXPECT_FALSE(IsNetworkPortName("udp://x:1"));
}

TEST(PortSpec, TheConnectCommandHandsANetworkNameOverWhole) {
  test::TestTerminal t;
  // Makes a name of 105 characters, well past the 80 at which a local name is cut.
  const std::string host(90, 'h');
  t.Dialogs.Answers = {"rfc2217://" + host + ":2000:115200", std::nullopt};
  ConnectOrDisconnect(t.St);
  ASSERT_FALSE(t.Serial.Calls.empty());
  EXPECT_EQ(t.Serial.Calls[0], "CreateFile:rfc2217://" + host + ":2000");
  EXPECT_EQ(t.Serial.LastBuildText, "baud=115200 parity=n data=8 stop=1");
}

TEST(PortSpec, LocalNamesKeepTheirRules) {
  test::TestTerminal t;
  t.Dialogs.Answers = {std::string(100, 'x') + ":9600", "a/b:9600", std::nullopt};
  ConnectOrDisconnect(t.St);
  ASSERT_GE(t.Serial.Calls.size(), 1u);
  // The cut applies to the typed name, before "/dev/" goes in front: 100 letters become 80, and
  // the path is 85 characters long.
  EXPECT_EQ(t.Serial.Calls[0], "CreateFile:/dev/" + std::string(80, 'x'));
  EXPECT_EQ(t.Serial.Count("CreateFile"), 1) << "a refused relative name reached the system";
}

}  // namespace
}  // namespace quorvel
