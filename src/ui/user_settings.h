// SPDX-License-Identifier: MIT
// The user's settings (each off by default) and the file that keeps them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// What Enter sends while online.
enum class EnterSends { Cr, Lf, CrLf };

// The text view's time column: off, the wall-clock time of each line's arrival, or the time
// since the line before.
enum class TimeColumn { Off, Wall, SincePrevious };

inline constexpr size_t RecentConnectLimit = 20;
// A connect text longer than this is no port anyone typed: it is not kept.
inline constexpr size_t ConnectTextLimit = 1024;
inline constexpr int ScrollbackLimit = 1000000;
inline constexpr int RawDelayLimit = 10000;

struct UserSettings {
  bool Reconnect = false;    // wait for a port that went away and open it again when it is back
  bool NewlineMode = false;  // a received LF also returns to column 1
  EnterSends Enter = EnterSends::Cr;
  bool LocalEcho = false;  // typed characters are shown as they are sent
  // Lines kept above the screen; unset: the window's own default.
  std::optional<int> Scrollback;
  TimeColumn Times = TimeColumn::Off;
  bool LogTimestamps = false;  // a log also writes a copy with each line's arrival time
  bool HexTimes = false;       // the hex view shows each line's time instead of its offset
  // The modem input lines (CTS, DSR, DCD, RI) shown as marks on the status line while online.
  bool ShowModemLines = false;
  // A raw send's pauses, in ms, after each byte and after each line (0..RawDelayLimit).
  int RawCharDelayMs = 0;
  int RawLineDelayMs = 0;
  // A ZMODEM send the board starts (its ZRQINIT) starts a receive into ZmodemFolder by itself.
  bool ZmodemAutostart = false;
  std::string ZmodemFolder;
  // The connect texts that opened a port, most recent first, at most RecentConnectLimit.
  std::vector<std::string> RecentConnects;

  bool operator==(const UserSettings&) const = default;
};

// The bytes Enter sends.
std::string EnterBytes(EnterSends enter);
// "cr", "lf", "crlf"; and back, nothing for any other text.
std::string EnterName(EnterSends enter);
std::optional<EnterSends> EnterFromName(const std::string& name);

// "off", "wall", "delta"; and back, nothing for any other text.
std::string TimeColumnName(TimeColumn times);
std::optional<TimeColumn> TimeColumnFromName(const std::string& name);

// Puts text first in the list, once, keeping at most RecentConnectLimit; a text that is empty
// or longer than ConnectTextLimit is not kept.
void RememberConnect(UserSettings& settings, const std::string& text);

// The settings file, read and written through QSettings in the Qt convention
// ($XDG_CONFIG_HOME/Quorvel/Quorvel.conf, ~/.config when unset). A file that cannot be read, is
// larger than any settings can be, or holds values that make no sense gives the defaults for
// them; a file that cannot be written leaves the settings for this run. Either is said once, in
// one line, through warn. A path that is a link is read and written through to its file.
class SettingsStore {
 public:
  using Warn = std::function<void(const std::string& line)>;
  // Warnings go to stderr unless warn is given.
  explicit SettingsStore(std::string path = DefaultPath(), Warn warn = {});
  // A save that had to wait for another Quorvel is written as the store goes.
  ~SettingsStore();
  SettingsStore(SettingsStore&& other) noexcept;
  SettingsStore& operator=(SettingsStore&&) = delete;
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  static std::string DefaultPath();
  const std::string& Path() const { return path_; }

  UserSettings Load();
  // What changed in settings since this store's last Load or Save (all of it before either) is
  // written over what the file holds now, so that another Quorvel's changes in the meantime are
  // kept; written whole and atomically (a new file renamed over the old), under a lock beside it.
  // While another Quorvel holds the lock beyond a moment, the change waits for the next Save or
  // the store's end. False when it could not be written.
  bool Save(const UserSettings& settings);

 private:
  enum class Outcome { Written, Busy, Failed };
  void Say(const std::string& line);
  Outcome Write(const UserSettings& settings, int lockWaitMs);

  std::string path_;
  Warn warn_;
  bool warned_ = false;
  // The values the caller last had from or gave to this store: what its next Save changed.
  std::optional<UserSettings> base_;
  std::optional<UserSettings> waiting_;
};

}  // namespace quorvel
