// SPDX-License-Identifier: MIT
// The command line's on/off flags over the stored settings: each with its --no- form, the last
// given of the two holding, and what neither names left as the settings have it.
#include <gtest/gtest.h>

#include <QCommandLineParser>

#include "ui/start_options.h"
#include "ui/user_settings.h"

namespace quorvel {
namespace {

UserSettings AllOn() {
  UserSettings s;
  s.Reconnect = s.NewlineMode = s.LocalEcho = s.LogTimestamps = true;
  s.Times = TimeColumn::SincePrevious;
  return s;
}

TEST(StartSwitches, EveryOnOffFlagHasANoFormAndTheLastGivenHolds) {
  struct Case {
    QStringList Args;
    UserSettings Stored;
    UserSettings Expected;
  };
  UserSettings off;
  UserSettings on = AllOn();
  UserSettings wall;
  wall.Times = TimeColumn::Wall;
  UserSettings justEcho;
  justEcho.LocalEcho = true;
  const Case cases[] = {
      {{"--no-reconnect", "--no-newline-mode", "--no-local-echo", "--no-timestamps", "--no-log-timestamps"}, on, off},
      {{"--reconnect", "--newline-mode", "--local-echo", "--timestamps", "--log-timestamps"},
       off,
       [] {
         UserSettings s = AllOn();
         s.Times = TimeColumn::Wall;  // on from off: the time of day
         return s;
       }()},
      {{"--timestamps"}, on, on},  // on keeps the kind of column the settings chose
      {{"--timestamps"}, off, wall},
      {{"--local-echo", "--no-local-echo", "--local-echo"}, off, justEcho},
      {{"--no-local-echo", "--local-echo", "--no-local-echo"}, justEcho, off},
      {{}, on, on},
  };
  for (const Case& c : cases) {
    QCommandLineParser parser;
    AddSettingsOptions(parser);
    ASSERT_TRUE(parser.parse(QStringList{"quorvel"} + c.Args)) << parser.errorText().toStdString();
    std::string fault;
    const SettingsOverrides o = ReadSettingsOptions(parser, fault);
    EXPECT_TRUE(fault.empty());
    UserSettings s = c.Stored;
    o.ApplyTo(s);
    EXPECT_EQ(s, c.Expected) << c.Args.join(' ').toStdString();
  }
}

}  // namespace
}  // namespace quorvel
