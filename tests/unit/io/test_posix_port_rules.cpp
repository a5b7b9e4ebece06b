// SPDX-License-Identifier: MIT
// The POSIX ports' own rules: which failure codes mean the port went away, and where a typed
// name is opened.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "io/net/net_serial.h"
#include "io/serial/posix_serial.h"
#include "io/serial_router.h"
#include "support/fakes.h"

namespace quorvel {
namespace {

TEST(PortGone, TheDeviceAndTheConnectionEachHaveTheirCodes) {
  PosixSerial local;
  test::FakeClock clock;
  NetSerial net(clock);
  for (const uint32_t code : {EIO, ENXIO, ENODEV}) EXPECT_TRUE(local.IsPortGone(code)) << code;
  for (const uint32_t code : {ETIMEDOUT, EINVAL, EACCES, EBUSY}) EXPECT_FALSE(local.IsPortGone(code)) << code;
  for (const uint32_t code : {ECONNRESET, EPIPE, ECONNABORTED, EHOSTUNREACH, ETIMEDOUT})
    EXPECT_TRUE(net.IsPortGone(code)) << code;
  EXPECT_FALSE(net.IsPortGone(EINVAL));
}

// The router asks the side whose call failed last: a timed-out connection is gone, a timed-out
// device read is not.
TEST(PortGone, TheRouterAsksTheSideThatFailed) {
  test::FakeClock clock;
  SerialRouter router(clock);
  EXPECT_EQ(router.CreateFile("tcp://bad host:1"), InvalidPortHandle);
  EXPECT_TRUE(router.IsPortGone(ETIMEDOUT));
  router.CreateFile("/nonexistent/quorvel-port");
  EXPECT_FALSE(router.IsPortGone(ETIMEDOUT));
}

TEST(DevicePath, NamesMapUnderDevAbsolutePathsAsTyped) {
  PosixSerial port;
  test::FakeClock clock;
  SerialRouter router(clock);
  struct Case {
    std::string name, path;
  } cases[] = {
      {"ttyUSB0", "/dev/ttyUSB0"},
      {"ttyACM1", "/dev/ttyACM1"},
      {"/dev/pts/3", "/dev/pts/3"},
      {"/tmp/../dev/ttyS0", "/tmp/../dev/ttyS0"},  // an absolute path is the user's own
      {"", "/dev/"},
      // Relative names that would leave /dev/ or walk its tree are refused.
      {"../etc/passwd", ""},
      {"serial/by-id/x", ""},
      {"..", ""},
      {".", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(port.DevicePath(c.name), c.path) << c.name;
    EXPECT_EQ(router.DevicePath(c.name), c.path) << c.name;
  }
}

}  // namespace
}  // namespace quorvel
