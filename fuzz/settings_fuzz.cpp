// SPDX-License-Identifier: MIT
// Fuzzes the settings file: any file loads, to values within their bounds and with at most one
// line said; what was loaded, saved and loaded again is the same, without a word. Settings made
// from the input (connect texts of any bytes) come back from their file as they went in, and a
// second store's change is put over them without losing any.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ui/user_settings.h"

namespace {

using quorvel::EnterSends;
using quorvel::SettingsStore;
using quorvel::UserSettings;
using quorvel::fuzz::Check;
using quorvel::fuzz::Reader;

// Every save writes and syncs files: in memory, when the machine has a folder for that. A folder
// of each input's own, gone when it is done, so that no run leaves one behind.
QString FolderTemplate() {
  return QFileInfo(QStringLiteral("/dev/shm")).isDir() ? QStringLiteral("/dev/shm/quorvel-fuzz.XXXXXX")
                                                       : QDir::tempPath() + "/quorvel-fuzz.XXXXXX";
}

struct Said {
  std::vector<std::string> Lines;
  SettingsStore Store(const QString& path) {
    return SettingsStore(path.toStdString(), [this](const std::string& line) { Lines.push_back(line); });
  }
};

void CheckBounds(const UserSettings& s) {
  Check(s.RecentConnects.size() <= quorvel::RecentConnectLimit, "at most the limit of connect texts");
  for (size_t i = 0; i < s.RecentConnects.size(); ++i) {
    const std::string& text = s.RecentConnects[i];
    Check(!text.empty() && text.size() <= quorvel::ConnectTextLimit, "each connect text within its bounds");
    Check(std::count(s.RecentConnects.begin(), s.RecentConnects.end(), text) == 1, "each connect text once");
  }
  if (s.Scrollback) Check(*s.Scrollback >= 0 && *s.Scrollback <= quorvel::ScrollbackLimit, "scrollback in range");
}

// Saved by a store that loaded the file first, then loaded by a fresh one: the same, unsaid.
void CheckRoundTrip(const QString& path, const UserSettings& s) {
  Said said;
  Check(said.Store(path).Save(s), "a sound file is written");
  Said again;
  const UserSettings back = again.Store(path).Load();
  Check(back == s, "load, save, load gives the same values");
  Check(again.Lines.empty(), "a saved file loads without a word");
}

std::string Text(Reader& in) {
  std::string text;
  const size_t length = in.Byte() % 48u;
  for (size_t i = 0; i < length && !in.Done(); ++i) text += static_cast<char>(in.Byte());
  return text;
}

UserSettings Made(Reader& in) {
  UserSettings s;
  const uint8_t flags = in.Byte();
  s.Reconnect = flags & 1;
  s.NewlineMode = flags & 2;
  s.LocalEcho = flags & 4;
  s.Enter = (flags >> 3) % 3 == 0 ? EnterSends::Cr : (flags >> 3) % 3 == 1 ? EnterSends::Lf : EnterSends::CrLf;
  if (flags & 0x80) s.Scrollback = static_cast<int>(in.Word() % (quorvel::ScrollbackLimit + 1u));
  const size_t texts = in.Byte() % 24u;
  std::vector<std::string> used;
  for (size_t i = 0; i < texts; ++i) used.push_back(Text(in));
  for (auto it = used.rbegin(); it != used.rend(); ++it) quorvel::RememberConnect(s, *it);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QTemporaryDir folder(FolderTemplate());
  Check(folder.isValid(), "a folder for the files");
  const QString path = folder.filePath("Quorvel.conf");

  // The input as the file.
  {
    QFile::remove(path);
    QFile file(path);
    Check(file.open(QIODevice::WriteOnly), "the file written");
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    file.close();
    Said said;
    SettingsStore store = said.Store(path);
    const UserSettings s = store.Load();
    CheckBounds(s);
    Check(said.Lines.size() <= 1, "at most one line said");
    for (const std::string& line : said.Lines) Check(line.find('\n') == std::string::npos, "one line");
    Check(store.Save(s), "any file is replaced by a sound one");
    Said again;
    Check(again.Store(path).Load() == s, "load, save, load gives the same values");
    Check(again.Lines.empty(), "a saved file loads without a word");
  }

  // The input as the values.
  {
    Reader in{data, size};
    const UserSettings s = Made(in);
    QFile::remove(path);
    CheckRoundTrip(path, s);
    // Another store that loaded the same file remembers one more text and changes one option;
    // the first store's later change keeps both.
    Said said;
    SettingsStore other = said.Store(path), first = said.Store(path);
    UserSettings inOther = other.Load(), inFirst = first.Load();
    const std::string extra = Text(in);
    quorvel::RememberConnect(inOther, extra);
    inOther.LocalEcho = !inOther.LocalEcho;
    Check(other.Save(inOther), "the other store saves");
    inFirst.Reconnect = !inFirst.Reconnect;
    Check(first.Save(inFirst), "the first store saves");
    UserSettings expected = inOther;
    expected.Reconnect = inFirst.Reconnect;
    Said last;
    Check(last.Store(path).Load() == expected, "each store's change is kept");
    Check(said.Lines.empty() && last.Lines.empty(), "nothing said");
  }
  return 0;
}
