// SPDX-License-Identifier: MIT
// A --script in the window: its steps run from the window's event loop as bytes arrive, its
// bytes go out as a key's do, and a recording started meanwhile (Alt+R) still gets every chunk.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <fstream>
#include <iterator>
#include <string>

#include "script/script_runner.h"
#include "support/temp_dir.h"
#include "support/ui_fixture.h"
#include "ui/script_host.h"

namespace quorvel::test {
namespace {

using ScriptInWindow = UiTest;

// What the event loop does between events: the posted calls, then its look before it waits.
void Turn(int times = 3) {
  for (int i = 0; i < times; ++i) {
    QCoreApplication::sendPostedEvents();
    WindowDriver::Settle();
  }
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Written(const FakeSerial& serial) {
  std::string all;
  for (const std::string& w : serial.Writes) all += w;
  return all;
}

TEST_F(ScriptInWindow, StepsRunAsBytesArriveAndARecordingStartedMeanwhileGetsThemToo) {
  if (!ScriptingAvailable()) GTEST_SKIP() << "built without Lua";
  GoOnline();
  Serial.Writes.clear();
  TempDir dir;
  dir.Write("s.lua", "sendline('HELLO')\nlocal m = expect('O(K)')\nsendline('GOT ' .. m)\nexpect('never', 600000)\n");
  ScriptSession session(*Form1, ScriptStart{dir.Path() + "/s.lua", {}, false, false}, std::string());
  session.Start();
  Turn();
  EXPECT_EQ(Written(Serial), "HELLO\r") << "the first step ran and its line went out after it";

  const std::string rec = dir.Path() + "/r.rec";
  Dialogs.Files.push_back(rec);
  Type(Qt::Key_R, Qt::AltModifier);
  ASSERT_TRUE(Form1->Recording());
  Turn();
  // The user's key goes to the board while the script waits.
  Type(Qt::Key_X, Qt::NoModifier, "x");
  Turn();
  EXPECT_EQ(Written(Serial), "HELLO\rx");

  Serial.Incoming = {"OK\r\n", ""};
  Win().Tick(Timer::Pump);
  Turn();
  EXPECT_EQ(Written(Serial), "HELLO\rxGOT OK\r") << "the wait ended on the bytes and the next step ran";
  Type(Qt::Key_R, Qt::AltModifier);
  ASSERT_FALSE(Form1->Recording());
  EXPECT_NE(FileText(rec).find("OK\r\n"), std::string::npos) << "the recording got the chunk the script saw";
}

// dtr() and rts() set the open port's lines as Alt+D and Alt+Y do; a port without modem lines
// ends the script with one line that names the call, instead of pretending.
TEST_F(ScriptInWindow, DtrAndRtsSetThePortsLinesOrSayThePortHasNone) {
  if (!ScriptingAvailable()) GTEST_SKIP() << "built without Lua";
  GoOnline();
  TempDir dir;
  dir.Write("lines.lua", "dtr(false)\nrts(true)\nexit(0)\n");
  Serial.Dtr = true;
  Serial.Rts = false;
  {
    ScriptSession session(*Form1, ScriptStart{dir.Path() + "/lines.lua", {}, false, false}, std::string());
    session.Start();
    Turn();
    EXPECT_EQ(session.EndStatus(), 0);
  }
  EXPECT_FALSE(Serial.Dtr);
  EXPECT_TRUE(Serial.Rts);

  Serial.Fail["EscapeCommFunction"] = true;  // as a pseudo-terminal refuses it
  dir.Write("none.lua", "rts(false)\nexit(0)\n");
  ScriptSession session(*Form1, ScriptStart{dir.Path() + "/none.lua", {}, false, false}, std::string());
  session.Start();
  Turn();
  EXPECT_EQ(session.EndStatus(), 1);
  EXPECT_TRUE(Serial.Rts) << "nothing changed on a port that has no lines";
}

}  // namespace
}  // namespace quorvel::test
