// SPDX-License-Identifier: MIT
// The user's settings and their file, through QSettings.
#include "ui/user_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <algorithm>
#include <cstdio>
#include <utility>

namespace quorvel {

namespace {

const QString ReconnectKey = QStringLiteral("connection/reconnect");
const QString RecentKey = QStringLiteral("connection/recent");
const QString NewlineKey = QStringLiteral("line/newline-mode");
const QString EnterKey = QStringLiteral("line/enter");
const QString EchoKey = QStringLiteral("line/local-echo");
const QString ScrollbackKey = QStringLiteral("screen/scrollback");
const QString RecentTextKey = QStringLiteral("text");
// Written only when not at their defaults, so a file of the defaults is what it always was.
const QString TimesKey = QStringLiteral("screen/times");
const QString LogTimesKey = QStringLiteral("log/timestamps");
const QString HexTimesKey = QStringLiteral("hex-view/times");
const QString ModemLinesKey = QStringLiteral("line/show-modem-lines");
const QString RawCharKey = QStringLiteral("raw-send/char-delay-ms");
const QString RawLineKey = QStringLiteral("raw-send/line-delay-ms");
const QString ZmodemAutoKey = QStringLiteral("transfer/zmodem-autostart");
const QString ZmodemFolderKey = QStringLiteral("transfer/zmodem-folder");

std::optional<int> RawDelayOf(const QVariant& v) {
  bool ok = false;
  const int ms = v.toString().trimmed().toInt(&ok);
  if (!ok || ms < 0 || ms > RawDelayLimit) return std::nullopt;
  return ms;
}

// One row ties a choice to its name in the file and its bytes on the line. The three lookups below
// all walk this table, so a new choice needs just its row and its enumerator.
struct EnterEntry {
  EnterSends Kind;
  const char* Name;
  const char* Bytes;
};
constexpr EnterEntry EnterTable[] = {
    {EnterSends::Cr, "cr", "\r"}, {EnterSends::Lf, "lf", "\n"}, {EnterSends::CrLf, "crlf", "\r\n"}};

// Accepts true, false, 1 and 0 in any case and with blanks around them. Anything else, such as
// "yes", gives nothing, which ReadKey reports as a fault.
std::optional<bool> BoolOf(const QVariant& v) {
  const QString text = v.toString().trimmed().toLower();
  if (text == "true" || text == "1") return true;
  if (text == "false" || text == "0") return false;
  return std::nullopt;
}

// A key absent keeps the default; a value that makes no sense does too, and is named.
template <class T, class Parse>
void ReadKey(const QSettings& q, const QString& key, T& field, Parse parse, QStringList& faults) {
  if (!q.contains(key)) return;
  if (const auto value = parse(q.value(key))) field = *value;
  else faults << key;
}

// Connect texts are bytes in the file names' encoding; valid UTF-8 is kept readable. QSettings
// drops a U+FEFF that follows one of its escapes when it reads the file back, so a text holding
// one is kept as bytes.
QVariant StoredText(const std::string& text) {
  const QByteArray bytes = QByteArray::fromStdString(text);
  const QString asText = QString::fromUtf8(bytes);
  if (asText.toUtf8() == bytes && !asText.contains(QChar(0xFEFF))) return asText;
  return bytes;
}

void ReadRecent(QSettings& q, UserSettings& s, QStringList& faults) {
  const int size = q.beginReadArray(RecentKey);
  bool tooLong = false;
  // The count comes from the file, so it is capped: a size of 25 reads 20 entries and is named as
  // a fault below. RememberConnect drops empty and overlong texts itself.
  for (int i = 0; i < std::min(size, static_cast<int>(RecentConnectLimit)); ++i) {
    q.setArrayIndex(i);
    const std::string text = q.value(RecentTextKey).toByteArray().toStdString();
    if (text.size() > ConnectTextLimit) tooLong = true;
    RememberConnect(s, text);
  }
  q.endArray();
  // RememberConnect put each first: the file's order is most recent first.
  std::reverse(s.RecentConnects.begin(), s.RecentConnects.end());
  if (size < 0 || size > static_cast<int>(RecentConnectLimit)) faults << RecentKey + "/size";
  if (tooLong) faults << QStringLiteral("%1 (a text over %2 characters)").arg(RecentKey).arg(ConnectTextLimit);
}

// A file larger than any settings can be is not read at all.
constexpr qint64 FileLimit = 1 << 20;
// As many links as the kernel follows in one path.
constexpr int LinkLimit = 40;
// A save waits for another Quorvel's save for at most a pump tick, and at the end of the run a
// little longer.
constexpr int LockWaitMs = 5;
constexpr int LastLockWaitMs = 2000;

// QSettings passes over lines it cannot read; a file of ours holds none. Each line is a
// [section], a key=value or blank.
bool LooksLikeIni(const QByteArray& bytes) {
  if (bytes.contains('\0')) return false;
  for (const QByteArray& raw : bytes.split('\n')) {
    const QByteArray line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) continue;
    if (line.startsWith('[') && line.endsWith(']')) continue;
    if (line.indexOf('=') > 0) continue;
    return false;
  }
  return true;
}

// The file a path names, through its links (a dotfiles folder's); nothing for links that go round.
std::optional<QString> LinkTarget(const QString& path) {
  QString at = path;
  for (int hop = 0; hop < LinkLimit; ++hop) {
    const QFileInfo info(at);
    if (!info.isSymLink()) return at;
    at = info.symLinkTarget();
  }
  return std::nullopt;
}

bool KnownKey(const QString& key) {
  for (const QString& k : {ReconnectKey, NewlineKey, EnterKey, EchoKey, ScrollbackKey, TimesKey, LogTimesKey,
                           HexTimesKey, ModemLinesKey, RawCharKey, RawLineKey, ZmodemAutoKey, ZmodemFolderKey})
    if (key.compare(k, Qt::CaseInsensitive) == 0) return true;
  return key.startsWith(RecentKey + "/", Qt::CaseInsensitive);
}

struct FileRead {
  enum Kind { Absent, Unreadable, Damaged, Read } State = Absent;
  UserSettings Values;
  QStringList Faults;  // the values that made no sense, named
};

void ReadValues(QSettings& q, FileRead& r) {
  UserSettings& s = r.Values;
  QStringList& faults = r.Faults;
  ReadKey(q, ReconnectKey, s.Reconnect, BoolOf, faults);
  ReadKey(q, NewlineKey, s.NewlineMode, BoolOf, faults);
  ReadKey(q, EchoKey, s.LocalEcho, BoolOf, faults);
  ReadKey(
      q, EnterKey, s.Enter, [](const QVariant& v) { return EnterFromName(v.toString().toStdString()); }, faults);
  ReadKey(
      q, ScrollbackKey, s.Scrollback,
      [](const QVariant& v) -> std::optional<std::optional<int>> {
        bool ok = false;
        const int lines = v.toString().trimmed().toInt(&ok);
        if (!ok || lines < 0 || lines > ScrollbackLimit) return std::nullopt;
        return std::optional<int>(lines);
      },
      faults);
  ReadKey(
      q, TimesKey, s.Times, [](const QVariant& v) { return TimeColumnFromName(v.toString().toStdString()); }, faults);
  ReadKey(q, LogTimesKey, s.LogTimestamps, BoolOf, faults);
  ReadKey(q, HexTimesKey, s.HexTimes, BoolOf, faults);
  ReadKey(q, ModemLinesKey, s.ShowModemLines, BoolOf, faults);
  ReadKey(q, RawCharKey, s.RawCharDelayMs, RawDelayOf, faults);
  ReadKey(q, RawLineKey, s.RawLineDelayMs, RawDelayOf, faults);
  ReadKey(q, ZmodemAutoKey, s.ZmodemAutostart, BoolOf, faults);
  ReadKey(
      q, ZmodemFolderKey, s.ZmodemFolder,
      [](const QVariant& v) -> std::optional<std::string> { return QFile::encodeName(v.toString()).toStdString(); },
      faults);
  ReadRecent(q, s, faults);
  const QStringList keys = q.allKeys();
  if (std::any_of(keys.begin(), keys.end(), [](const QString& k) { return !KnownKey(k); }))
    faults << QStringLiteral("entries it does not know");
}

// file is a path with no link left in its last part. Its size is looked at before anything
// reads it, and QSettings parses a private copy of the bytes taken: what was bounded is what is
// read, and QSettings' cache of the path can never answer with an older file of the same size
// and time.
FileRead ReadFile(const QString& file) {
  FileRead r;
  const QFileInfo info(file);
  if (!info.exists()) return r;
  r.State = FileRead::Unreadable;
  if (!info.isFile() || !info.isReadable()) return r;
  r.State = FileRead::Damaged;
  if (info.size() > FileLimit) return r;
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) {
    r.State = FileRead::Unreadable;
    return r;
  }
  if (in.size() > FileLimit) return r;
  const QByteArray bytes = in.read(FileLimit + 1);
  in.close();
  if (bytes.size() > FileLimit || !LooksLikeIni(bytes)) return r;
  QTemporaryFile copy;
  const bool copied = copy.open() && copy.write(bytes) == bytes.size() && copy.flush();
  QSettings q(copied ? copy.fileName() : file, QSettings::IniFormat);
  if (q.status() != QSettings::NoError) return r;
  r.State = FileRead::Read;
  ReadValues(q, r);
  return r;
}

// How many texts at the front of now were put there since base: the fewest after which now goes
// on as base does without them.
size_t FreshTexts(const std::vector<std::string>& now, const std::vector<std::string>& base) {
  for (size_t fresh = 0; fresh < now.size(); ++fresh) {
    const auto front = now.begin() + static_cast<std::ptrdiff_t>(fresh);
    std::vector<std::string> rest;
    for (const std::string& text : base)
      if (std::find(now.begin(), front, text) == front) rest.push_back(text);
    if (now.size() - fresh <= rest.size() && std::equal(front, now.end(), rest.begin())) return fresh;
  }
  return now.size();
}

// The file's values with what the caller changed since base put over them.
UserSettings Merge(const std::optional<UserSettings>& base, const UserSettings& now, const UserSettings& file) {
  UserSettings merged = file;
  const auto take = [&](auto member) {
    if (!base || now.*member != (*base).*member) merged.*member = now.*member;
  };
  take(&UserSettings::Reconnect);
  take(&UserSettings::NewlineMode);
  take(&UserSettings::Enter);
  take(&UserSettings::LocalEcho);
  take(&UserSettings::Scrollback);
  take(&UserSettings::Times);
  take(&UserSettings::LogTimestamps);
  take(&UserSettings::HexTimes);
  take(&UserSettings::ShowModemLines);
  take(&UserSettings::RawCharDelayMs);
  take(&UserSettings::RawLineDelayMs);
  take(&UserSettings::ZmodemAutostart);
  take(&UserSettings::ZmodemFolder);
  const size_t fresh = FreshTexts(now.RecentConnects, base ? base->RecentConnects : std::vector<std::string>{});
  for (size_t i = fresh; i-- > 0;) RememberConnect(merged, now.RecentConnects[i]);
  return merged;
}

// The values laid out by QSettings in a private folder, then written beside the old file and
// renamed over it once complete (QSaveFile): a reader sees the old file or the new one, never a
// part, and the rename replaces the old file on every platform.
bool WriteWhole(const QString& file, const UserSettings& s) {
  QTemporaryDir scratch;
  if (!scratch.isValid()) return false;
  const QString laidOut = scratch.filePath(QStringLiteral("settings.ini"));
  {
    QSettings q(laidOut, QSettings::IniFormat);
    q.setValue(ReconnectKey, s.Reconnect);
    q.setValue(NewlineKey, s.NewlineMode);
    q.setValue(EnterKey, QString::fromStdString(EnterName(s.Enter)));
    q.setValue(EchoKey, s.LocalEcho);
    if (s.Scrollback) q.setValue(ScrollbackKey, *s.Scrollback);
    if (s.Times != TimeColumn::Off) q.setValue(TimesKey, QString::fromStdString(TimeColumnName(s.Times)));
    if (s.LogTimestamps) q.setValue(LogTimesKey, true);
    if (s.HexTimes) q.setValue(HexTimesKey, true);
    // Only what differs from the default: a file of the written settings stays as it was.
    if (s.ShowModemLines) q.setValue(ModemLinesKey, true);
    if (s.RawCharDelayMs != 0) q.setValue(RawCharKey, s.RawCharDelayMs);
    if (s.RawLineDelayMs != 0) q.setValue(RawLineKey, s.RawLineDelayMs);
    if (s.ZmodemAutostart) q.setValue(ZmodemAutoKey, true);
    if (!s.ZmodemFolder.empty())
      q.setValue(ZmodemFolderKey, QFile::decodeName(QByteArray::fromStdString(s.ZmodemFolder)));
    q.beginWriteArray(RecentKey, static_cast<int>(s.RecentConnects.size()));
    for (size_t i = 0; i < s.RecentConnects.size(); ++i) {
      q.setArrayIndex(static_cast<int>(i));
      q.setValue(RecentTextKey, StoredText(s.RecentConnects[i]));
    }
    q.endArray();
    q.sync();
    if (q.status() != QSettings::NoError) return false;
  }
  QFile in(laidOut);
  if (!in.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = in.readAll();
  QSaveFile out(file);
  out.setDirectWriteFallback(false);
  if (!out.open(QIODevice::WriteOnly)) return false;
  if (out.write(bytes) != bytes.size()) {
    out.cancelWriting();
    return false;
  }
  return out.commit();
}

}  // namespace

std::string EnterBytes(EnterSends enter) {
  for (const EnterEntry& e : EnterTable)
    if (e.Kind == enter) return e.Bytes;
  return "\r";
}

std::string EnterName(EnterSends enter) {
  for (const EnterEntry& e : EnterTable)
    if (e.Kind == enter) return e.Name;
  return "cr";
}

// The match is exact: "CRLF" gives nothing, and Load then keeps the default and names the key.
std::optional<EnterSends> EnterFromName(const std::string& name) {
  for (const EnterEntry& e : EnterTable)
    if (name == e.Name) return e.Kind;
  return std::nullopt;
}

namespace {

struct TimeColumnEntry {
  TimeColumn Kind;
  const char* Name;
};
constexpr TimeColumnEntry TimeColumnTable[] = {
    {TimeColumn::Off, "off"}, {TimeColumn::Wall, "wall"}, {TimeColumn::SincePrevious, "delta"}};

}  // namespace

std::string TimeColumnName(TimeColumn times) {
  for (const TimeColumnEntry& e : TimeColumnTable)
    if (e.Kind == times) return e.Name;
  return "off";
}

std::optional<TimeColumn> TimeColumnFromName(const std::string& name) {
  for (const TimeColumnEntry& e : TimeColumnTable)
    if (name == e.Name) return e.Kind;
  return std::nullopt;
}

void RememberConnect(UserSettings& settings, const std::string& text) {
  if (text.empty() || text.size() > ConnectTextLimit) return;
  auto& list = settings.RecentConnects;
  // Removing the old copy first moves a repeated text instead of doubling it: A, B, C with C
  // remembered becomes C, A, B. At the limit, the resize drops the oldest.
  list.erase(std::remove(list.begin(), list.end(), text), list.end());
  list.insert(list.begin(), text);
  if (list.size() > RecentConnectLimit) list.resize(RecentConnectLimit);
}

SettingsStore::SettingsStore(std::string path, Warn warn) : path_(std::move(path)), warn_(std::move(warn)) {}

SettingsStore::SettingsStore(SettingsStore&& other) noexcept
    : path_(std::move(other.path_)),
      warn_(std::move(other.warn_)),
      warned_(other.warned_),
      base_(std::move(other.base_)),
      waiting_(std::exchange(other.waiting_, std::nullopt)) {}

SettingsStore::~SettingsStore() {
  if (waiting_ && Write(*waiting_, LastLockWaitMs) != Outcome::Written)
    Say("cannot write the settings file " + path_ + "; the settings held for this run only");
}

std::string SettingsStore::DefaultPath() {
  // GenericConfigLocation is $XDG_CONFIG_HOME, else ~/.config: where QSettings' user scope keeps
  // "Quorvel/Quorvel.conf" for the organisation and application names the program gives.
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return (base + QStringLiteral("/Quorvel/Quorvel.conf")).toLocal8Bit().toStdString();
}

void SettingsStore::Say(const std::string& line) {
  // Load and Save share this flag: after a warning from Load, a failed Save is told only by its
  // false.
  if (warned_) return;
  warned_ = true;
  if (warn_) warn_(line);
  else std::fprintf(stderr, "quorvel: %s\n", line.c_str());
}

UserSettings SettingsStore::Load() {
  const std::optional<QString> file = LinkTarget(QString::fromLocal8Bit(path_.c_str()));
  const FileRead r = file ? ReadFile(*file) : FileRead{FileRead::Unreadable, {}, {}};
  if (r.State == FileRead::Unreadable) Say("cannot read the settings file " + path_ + "; using the defaults");
  else if (r.State == FileRead::Damaged) Say("the settings file " + path_ + " is damaged; using the defaults");
  else if (!r.Faults.isEmpty())
    Say("the settings file " + path_ + " has unusable " + r.Faults.join(", ").toStdString() +
        "; using the defaults for them");
  base_ = r.Values;
  waiting_.reset();
  return r.Values;
}

bool SettingsStore::Save(const UserSettings& s) {
  switch (Write(s, LockWaitMs)) {
    case Outcome::Written:
      base_ = s;
      waiting_.reset();
      return true;
    case Outcome::Busy: waiting_ = s; return false;
    case Outcome::Failed: break;
  }
  Say("cannot write the settings file " + path_ + "; the settings hold for this run only");
  return false;
}

// Under the lock, the file as it is now is read and the caller's changes put over it; a file that
// cannot be read soundly is never merged in: the caller's values are written whole.
SettingsStore::Outcome SettingsStore::Write(const UserSettings& s, int lockWaitMs) {
  const QString path = QString::fromLocal8Bit(path_.c_str());
  const std::optional<QString> file = LinkTarget(path);
  if (!file) return Outcome::Failed;
  // The folder a link points into is the user's to make.
  if (*file == path && !QDir().mkpath(QFileInfo(path).absolutePath())) return Outcome::Failed;
  QLockFile lock(*file + QStringLiteral(".lock"));
  if (!lock.tryLock(lockWaitMs)) return lock.error() == QLockFile::LockFailedError ? Outcome::Busy : Outcome::Failed;
  const FileRead current = ReadFile(*file);
  const bool sound = current.State == FileRead::Read && current.Faults.isEmpty();
  return WriteWhole(*file, sound ? Merge(base_, s, current.Values) : s) ? Outcome::Written : Outcome::Failed;
}

}  // namespace quorvel
