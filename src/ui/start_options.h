// SPDX-License-Identifier: MIT
// The command line's flags for the settings: they hold for one run, over the stored values.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/user_settings.h"

class QCommandLineParser;

namespace quorvel {

struct SettingsOverrides {
  std::optional<bool> Reconnect;
  std::optional<bool> NewlineMode;
  std::optional<EnterSends> Enter;
  std::optional<bool> LocalEcho;
  std::optional<int> Scrollback;
  std::optional<TimeColumn> Times;
  std::optional<bool> LogTimestamps;

  void ApplyTo(UserSettings& settings) const;
};

// --reconnect, --newline-mode, --enter=cr|lf|crlf, --local-echo, --scrollback=N, --timestamps,
// --log-timestamps; each on/off flag also as --no-..., the last given of the two holding.
void AddSettingsOptions(QCommandLineParser& parser);
// The flags given; empty fault, or why a value is refused.
SettingsOverrides ReadSettingsOptions(const QCommandLineParser& parser, std::string& fault);

// --script FILE.lua with --headless and --script-unsafe; the script's own arguments are those
// after "--".
struct ScriptStart {
  std::string Path;  // empty: no script
  std::vector<std::string> Args;
  bool Headless = false;
  bool Unsafe = false;
};

void AddScriptOptions(QCommandLineParser& parser);
// The usage fault, or empty.
std::string ReadScriptOptions(const QCommandLineParser& parser, ScriptStart& script);

}  // namespace quorvel
