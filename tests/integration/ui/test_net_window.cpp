// SPDX-License-Identifier: MIT
// The real program on a network port: started with an RFC 2217 PortSpec, it reaches the
// device behind a real ser2net, sets its speed and answers through its own pump.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>

#include "support/no_display.h"
#include "support/ser2net_peer.h"

namespace quorvel::test {
namespace {

// Sends ENQ from the device until the terminal's ACK comes back, or the time is up.
bool AnswersEnq(const Ser2netPeer& peer, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    peer.Send("\x05");
    pollfd p{peer.Master(), POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char got[64];
    const ssize_t n = ::read(peer.Master(), got, sizeof got);
    for (ssize_t i = 0; i < n; ++i)
      if (got[i] == '\x06') return true;
  }
  return false;
}

TEST(NetWindow, TheProgramConnectsToANetworkPortGivenAtStart) {
  if (!Ser2netPeer::Available()) GTEST_SKIP() << "ser2net is not installed";
  Ser2netPeer peer;
  ASSERT_TRUE(peer.Ready()) << peer.Log();
  QProcess program;
  program.setProcessEnvironment(WithoutDisplay("offscreen"));
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(QUORVEL_BINARY_DIR "/quorvel",
                {"-platform", "offscreen", QString::fromStdString(peer.Rfc2217Name() + ":38400")});
  ASSERT_TRUE(program.waitForStarted(10000));
  const bool answered = AnswersEnq(peer, std::chrono::seconds(20));
  uint32_t baud = 0, cflag = 0;
  peer.DeviceSpeed(baud, cflag);
  const bool running = program.state() == QProcess::Running;
  program.kill();
  program.waitForFinished(5000);
  ASSERT_TRUE(running) << program.readAll().toStdString();
  EXPECT_TRUE(answered) << program.readAll().toStdString();
  EXPECT_EQ(baud, 38400u);
}

}  // namespace
}  // namespace quorvel::test
