// SPDX-License-Identifier: MIT
// The command line's flags for the settings: they hold for one run, over the stored values.
#pragma once

#include <optional>
#include <string>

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

}  // namespace quorvel
