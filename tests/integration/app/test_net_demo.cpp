// SPDX-License-Identifier: MIT
// run.sh --demo-net as a user starts it: the demo BASIC peer reached through ser2net with the
// PortSpec it prints.
#include <glob.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>

#include "io/serial_router.h"
#include "os/system_clock.h"
#include "serial/port_spec.h"
#include "support/child_test.h"
#include "support/ser2net_peer.h"

namespace quorvel::test {
namespace {

// Runs run.sh with this test binary standing in for Quorvel, so one executable plays both parts.
// The outer test sets up the environment, starts the script and judges its exit code and output.
// The script starts the binary again, and there the child test finds the demo's port number, opens
// it through SerialRouter and has BASIC work out a product. The two processes share only
// environment variables and the demo folder below XDG_RUNTIME_DIR.
constexpr const char* ChildFlag = "QUORVEL_TEST_NET_DEMO_CHILD";

// The PortSpec run.sh printed, found from the ser2net configuration in its demo folder.
std::string DemoConnectText() {
  const std::string pattern = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString() + "/quorvel-demo.*/ser2net.yaml";
  glob_t found{};
  // A nonzero result covers no match, so gl_pathv[0] exists below; it must be used before globfree
  // releases it.
  if (glob(pattern.c_str(), 0, nullptr, &found) != 0) return std::string();
  std::ifstream in(found.gl_pathv[0]);
  globfree(&found);
  const std::string config{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::smatch m;
  if (!std::regex_search(config, m, std::regex("telnet\\(rfc2217\\),tcp,127\\.0\\.0\\.1,([0-9]+)")))
    return std::string();
  return "rfc2217://127.0.0.1:" + m[1].str() + ":9600";
}

// What the peer sends until `until` appears or two seconds pass without anything.
std::string ReadUntil(SerialApi& api, int h, const std::string& until) {
  std::string out;
  uint8_t buf[4096];
  auto quietSince = std::chrono::steady_clock::now();
  // The search covers all the text so far, so an answer split over several reads is still found.
  // Each arrival restarts the two seconds, which limit a silence and not the whole wait.
  while (out.find(until) == std::string::npos &&
         std::chrono::steady_clock::now() - quietSince < std::chrono::seconds(2)) {
    uint32_t count = 0;
    if (!api.ReadFile(h, buf, sizeof buf, count)) break;
    // A successful read of no bytes means nothing has arrived yet; the pause keeps the loop from
    // spinning.
    if (count == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    out.append(reinterpret_cast<const char*>(buf), count);
    quietSince = std::chrono::steady_clock::now();
  }
  return out;
}

// Run by run.sh in place of Quorvel (see BasicAnswersThroughSer2net).
QUORVEL_CHILD_TEST(NetDemoChild, Run, ChildFlag) {
  const std::string text = DemoConnectText();
  const auto parts = SplitPortSpec(text);
  ASSERT_TRUE(parts.has_value()) << "no PortSpec in the demo folder";
  SystemClock clock;
  SerialRouter api(clock);
  const int h = api.CreateFile(parts->PortName);
  ASSERT_GE(h, 0) << api.FormatMessage(api.GetLastError());
  LineSettings s;
  ASSERT_TRUE(api.BuildCommDCB("baud=" + parts->SpeedText + " parity=n data=8 stop=1", s));
  ASSERT_TRUE(api.SetCommState(h, s)) << api.FormatMessage(api.GetLastError());
  const std::string command = "PRINT 6*7\r";
  uint32_t written = 0;
  ASSERT_TRUE(api.WriteFile(h, reinterpret_cast<const uint8_t*>(command.data()), static_cast<uint32_t>(command.size()),
                            written));
  EXPECT_EQ(written, command.size());
  // The command itself contains no 42, so its echo cannot pass for the computed answer.
  const std::string answer = ReadUntil(api, h, " 42\r\n");
  EXPECT_NE(answer.find(" 42\r\n"), std::string::npos) << answer;
  api.CloseHandle(h);
}

TEST(NetDemo, BasicAnswersThroughSer2netAtTheTextRunShPrints) {
  for (const char* tool : {"bwbasic", "socat"})
    if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " is not installed";
  if (!Ser2netPeer::Available()) GTEST_SKIP() << "ser2net is not installed";
  // A fresh folder for each run keeps the child's glob from finding another demo's configuration.
  QTemporaryDir runtime;
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QUORVEL_BIN", QCoreApplication::applicationFilePath());
  env.insert("XDG_RUNTIME_DIR", runtime.path());
  env.insert(ChildFlag, "1");
  // Without the filter the child would run this test too and start run.sh again.
  env.insert("GTEST_FILTER", "NetDemoChild.Run");
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(QUORVEL_SOURCE_DIR "/run.sh"), {"--demo-net"});
  ASSERT_TRUE(p.waitForFinished(120000)) << "run.sh did not finish";
  const std::string out = p.readAllStandardOutput().toStdString();
  EXPECT_EQ(p.exitCode(), 0) << out << p.readAllStandardError().toStdString();
  // A skipped test also lets the binary exit with 0, so the exit code alone does not show that the
  // child ran.
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
  EXPECT_EQ(out.find("SKIPPED"), std::string::npos) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("\n    rfc2217://127\\.0\\.0\\.1:[0-9]+:9600\n"))) << out;
}

}  // namespace
}  // namespace quorvel::test
