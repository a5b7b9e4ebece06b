// SPDX-License-Identifier: MIT
// A board on the far side of a pseudo-terminal that runs lrzsz, for the binary transfers' tests:
// a folder of the test's own with the user's files (mine) and the board's, the pair whose slave
// side the port opens, the board's shell on its master side, and the files' bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <random>
#include <string>

#include "os/system_services.h"
#include "support/lrzsz_peer.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"
#include "transfer/binary_transfer.h"

namespace quorvel::test {

class LrzszBoardTest : public ::testing::Test {
 protected:
  // boardFolder: the folder under the test's own that the board's shell runs in.
  explicit LrzszBoardTest(std::string boardFolder = "board") : boardFolder_(std::move(boardFolder)) {}

  void SetUp() override {
    if (FindOnPath("rz").empty() || FindOnPath("sz").empty())
      GTEST_SKIP() << "lrzsz is not installed (apt-get install lrzsz): no board to talk to";
    ASSERT_FALSE(dir_.empty());
    std::filesystem::create_directories(dir_ / "mine");
    std::filesystem::create_directories(dir_ / boardFolder_);
    ASSERT_FALSE(pty_.Path.empty());
  }

  // The board's shell runs script in its folder, on the line as line says.
  void StartPeer(const std::string& script, PeerLine line) {
    peer_ = std::make_unique<ShellPeer>(pty_.Master, dir_ / boardFolder_, script, line);
    ASSERT_TRUE(peer_->Started());
  }

  static std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void WriteFile(const std::filesystem::path& p, const std::string& bytes, unsigned mode = 0644) {
    std::ofstream(p, std::ios::binary) << bytes;
    std::filesystem::permissions(p, static_cast<std::filesystem::perms>(mode));
  }
  static std::string RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
    return bytes;
  }

  const std::string boardFolder_;
  TempDir temp_;
  const std::filesystem::path dir_{temp_.Path()};
  PtyPair pty_;
  std::unique_ptr<ShellPeer> peer_;
};

// A transfer of data.bin, and the command the board runs for its end in its folder (which holds
// data.bin when the board sends).
struct LrzszCase {
  TransferDirection Direction;
  TransferProtocol Protocol;
  const char* BoardCommand;
  const char* Name;
};

inline void PrintTo(const LrzszCase& c, std::ostream* os) { *os << c.Name; }
inline std::string LrzszCaseName(const ::testing::TestParamInfo<LrzszCase>& info) { return info.param.Name; }

// Each protocol each way, XMODEM by its 1 KiB blocks.
inline constexpr LrzszCase LrzszEachWay[] = {
    {TransferDirection::Send, TransferProtocol::Xmodem1K, "rx -c data.bin", "SendXmodem1K"},
    {TransferDirection::Send, TransferProtocol::Ymodem, "rb", "SendYmodem"},
    {TransferDirection::Send, TransferProtocol::Zmodem, "rz", "SendZmodem"},
    {TransferDirection::Receive, TransferProtocol::Xmodem1K, "sx -k data.bin", "ReceiveXmodem1K"},
    {TransferDirection::Receive, TransferProtocol::Ymodem, "sb -k data.bin", "ReceiveYmodem"},
    {TransferDirection::Receive, TransferProtocol::Zmodem, "sz data.bin", "ReceiveZmodem"},
};

}  // namespace quorvel::test
