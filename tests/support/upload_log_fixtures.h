// SPDX-License-Identifier: MIT
// The upload's and the log's fixtures on the test terminal, for their tests on fakes and for their
// tests over one system's real files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/fakes.h"
#include "transfer/log_file.h"
#include "transfer/upload.h"

namespace quorvel::test {

// Online, the line quiet for a second.
class UploadTest : public ::testing::Test {
 protected:
  UploadTest() {
    t.St.Online = true;
    t.St.PortHandle = t.Serial.NextHandle;
    Quiet(1000, 1000);
  }
  // Milliseconds since the last reception and since the last accepted escape sequence.
  void Quiet(uint32_t rxMs, uint32_t passMs) {
    t.St.LastRxTick = t.Clock.Now - rxMs;
    t.St.LastPassTick = t.Clock.Now - passMs;
  }
  void CharMode() { t.St.LastPassTick = t.Clock.Now; }
  void LineMode() { t.St.LastPassTick = t.Clock.Now - 5000; }
  void Start(const std::string& text) { StartUpload(t.St, text); }
  void Tick() { PacerTick(t.St); }
  std::vector<std::string> Writes() const { return t.Serial.Writes; }

  TestTerminal t;
};

class LogTest : public ::testing::Test {
 protected:
  // Whether the log runs afterwards.
  bool StartLog(const std::string& path) {
    t.Dialogs.Files.push_back(path);
    ToggleLog(t.St);
    return t.St.Logging;
  }
  TestTerminal t;
};

}  // namespace quorvel::test
