// SPDX-License-Identifier: MIT
// The settings file on disk as users keep it: far too large, a link into a dotfiles folder (or a
// link that goes round), and shared by two Quorvels that save at once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <fstream>
#include <optional>
#include <string>

#include "ui/user_settings.h"

namespace quorvel::test {
namespace {

struct Folder {
  QTemporaryDir Dir;
  std::vector<std::string> Warnings;
  QString Conf() const { return Dir.filePath("Quorvel/Quorvel.conf"); }
  SettingsStore Make(const QString& path = {}) {
    return SettingsStore((path.isEmpty() ? Conf() : path).toStdString(),
                         [this](const std::string& w) { Warnings.push_back(w); });
  }
  void Write(const QString& path, const QByteArray& bytes) const {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  static QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
};

// The bytes this process has read through read(2) and its kind so far, as the kernel counts them.
std::optional<long long> BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return std::nullopt;
}

TEST(SettingsFile, AFileOverTheBoundIsNeverReadAndGivesTheDefaultsAndOneLine) {
  const QByteArray head = "[line]\nlocal-echo=true\n";
  constexpr qint64 Bound = 1 << 20;
  struct Case {
    qint64 Size;
    bool Used;
  } cases[] = {{Bound, true}, {Bound + 1, false}, {qint64(64) << 20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Size);
    Folder t;
    // Comment lines after the settings, then a hole: a file of the size that costs no disk.
    QByteArray body = head;
    while (body.size() < 4096) body += "; " + QByteArray(60, '-') + "\n";
    t.Write(t.Conf(), body);
    ASSERT_TRUE(QFile::resize(t.Conf(), c.Size));
    if (c.Used) {
      QFile f(t.Conf());
      ASSERT_TRUE(f.open(QIODevice::ReadWrite));
      f.seek(body.size());
      QByteArray fill;
      while (body.size() + fill.size() < c.Size) fill += ";\n";
      f.write(fill.left(c.Size - body.size()));
    }
    SettingsStore store = t.Make();
    const std::optional<long long> before = BytesRead();
    const UserSettings s = store.Load();
    const std::optional<long long> after = BytesRead();
    EXPECT_EQ(s.LocalEcho, c.Used);
    if (c.Used) {
      EXPECT_TRUE(t.Warnings.empty());
      continue;
    }
    EXPECT_EQ(s, UserSettings{});
    ASSERT_EQ(t.Warnings.size(), 1u);
    EXPECT_NE(t.Warnings[0].find("the settings file " + t.Conf().toStdString() + " is damaged; using the defaults"),
              std::string::npos)
        << t.Warnings[0];
    if (before && after) {
      EXPECT_LT(*after - *before, 2 * Bound) << "read no further than the bound";
    }
    // Saving replaces it with a sound file of the values in use, reading it no more than loading did.
    const std::optional<long long> beforeSave = BytesRead();
    ASSERT_TRUE(store.Save(s));
    const std::optional<long long> afterSave = BytesRead();
    if (beforeSave && afterSave) {
      EXPECT_LT(*afterSave - *beforeSave, 2 * Bound);
    }
    EXPECT_LT(QFileInfo(t.Conf()).size(), 4096);
    EXPECT_EQ(t.Make().Load(), s);
    EXPECT_EQ(t.Warnings.size(), 1u);
  }
}

// Connect texts are bytes (a device path in the file names' encoding); each comes back as it went.
TEST(SettingsFile, ConnectTextsOfAnyBytesComeBackAsTheyWere) {
  const std::vector<std::string> texts = {
      "\x03\xEF\xBB\xBF",  // a control character, then U+FEFF
      "/dev/tty\\\xEF\xBB\xBF:9600",
      "\xEF\xBB\xBF/dev/ttyS0:9600",
      " ttyS0:9600 ",
      "ttyS0:9600;x=1,y",
      "@ByteArray(ttyS0)",
      std::string("tty\0S0", 6),
      "/dev/\xff\xfe:9600",
      "/dev/caf\xC3\xA9\t:9600\r\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(QByteArray::fromStdString(text).toHex().toStdString());
    Folder t;
    UserSettings s;
    RememberConnect(s, text);
    ASSERT_TRUE(t.Make().Save(s));
    EXPECT_EQ(t.Make().Load().RecentConnects, std::vector<std::string>{text});
    EXPECT_TRUE(t.Warnings.empty());
  }
}

// ---- links ----

UserSettings Echoing(const std::string& text) {
  UserSettings s;
  s.LocalEcho = true;
  s.RecentConnects = {text};
  return s;
}

TEST(SettingsFile, ALinkIsWrittenThroughAndStaysALink) {
  struct Case {
    const char* What;
    const char* Link;   // what Quorvel.conf points to, relative to its folder
    bool TargetExists;  // dotfiles/quorvel.conf holds settings already
  } cases[] = {
      {"a link into a dotfiles folder", "../dotfiles/quorvel.conf", true},
      {"a link to a link", "chain", true},
      {"a link whose file is not made yet", "../dotfiles/quorvel.conf", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Folder t;
    const QString target = t.Dir.filePath("dotfiles/quorvel.conf");
    QDir().mkpath(t.Dir.filePath("dotfiles"));
    QDir().mkpath(t.Dir.filePath("Quorvel"));
    if (c.TargetExists) t.Write(target, "[line]\nenter=crlf\n");
    if (QByteArray(c.Link) == "chain") {
      ASSERT_TRUE(QFile::link("../dotfiles/quorvel.conf", t.Dir.filePath("Quorvel/chain")));
    }
    ASSERT_TRUE(QFile::link(QString::fromLatin1(c.Link), t.Conf()));

    SettingsStore store = t.Make();
    UserSettings s = store.Load();
    EXPECT_EQ(s.Enter, c.TargetExists ? EnterSends::CrLf : EnterSends::Cr) << "read through the link";
    s.LocalEcho = true;
    RememberConnect(s, "ttyUSB0:9600");
    ASSERT_TRUE(store.Save(s));
    EXPECT_TRUE(QFileInfo(t.Conf()).isSymLink()) << "the link is kept";
    EXPECT_EQ(QFileInfo(t.Conf()).symLinkTarget(),
              QFileInfo(t.Dir.filePath("Quorvel/" + QString(c.Link))).absoluteFilePath());
    EXPECT_EQ(SettingsStore(target.toStdString()).Load(), s) << "the values are in the link's file";
    EXPECT_EQ(t.Make().Load(), s);
    EXPECT_EQ(QDir(t.Dir.filePath("dotfiles")).entryList(QDir::Files | QDir::Hidden), QStringList{"quorvel.conf"})
        << "nothing left beside it";
    EXPECT_TRUE(t.Warnings.empty()) << t.Warnings.front();
  }
}

TEST(SettingsFile, ALinkThatGoesRoundIsSaidInOneLineAndLeftAsItIs) {
  struct Case {
    const char* What;
    std::vector<std::pair<const char*, const char*>> Links;  // name -> target, in Quorvel/
  } cases[] = {
      {"a link to itself", {{"Quorvel.conf", "Quorvel.conf"}}},
      {"two links to each other", {{"Quorvel.conf", "other"}, {"other", "Quorvel.conf"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Folder t;
    QDir().mkpath(t.Dir.filePath("Quorvel"));
    for (const auto& [name, to] : c.Links) {
      ASSERT_TRUE(QFile::link(QString::fromLatin1(to), t.Dir.filePath(QString("Quorvel/") + name)));
    }
    SettingsStore store = t.Make();
    EXPECT_EQ(store.Load(), UserSettings{});
    ASSERT_EQ(t.Warnings.size(), 1u) << "said, not taken for a missing file";
    EXPECT_EQ(t.Warnings[0], "cannot read the settings file " + t.Conf().toStdString() + "; using the defaults");
    EXPECT_FALSE(store.Save(Echoing("ttyS0:9600")));
    EXPECT_EQ(t.Warnings.size(), 1u) << "one line for the store";
    EXPECT_TRUE(QFileInfo(t.Conf()).isSymLink()) << "the link is not replaced by a file";
    EXPECT_EQ(QFileInfo(t.Conf()).symLinkTarget(), t.Dir.filePath(QString("Quorvel/") + c.Links[0].second));
    EXPECT_EQ(QDir(t.Dir.filePath("Quorvel")).entryList(QDir::Files | QDir::System | QDir::Hidden).size(),
              c.Links.size())
        << "nothing left beside it";
  }
}

// ---- two Quorvels on one file ----

TEST(SettingsFile, TwoRunsThatSaveKeepWhatEachChanged) {
  Folder t;
  UserSettings first;
  first.Scrollback = 300;
  RememberConnect(first, "ttyS0:9600");
  ASSERT_TRUE(t.Make().Save(first));

  // Both start from the same file, then each connects and each changes one option.
  SettingsStore a = t.Make(), b = t.Make();
  UserSettings inA = a.Load(), inB = b.Load();
  RememberConnect(inA, "ttyUSB0:115200");
  ASSERT_TRUE(a.Save(inA));
  RememberConnect(inB, "ttyACM0:9600");
  ASSERT_TRUE(b.Save(inB));
  inA.LocalEcho = true;
  ASSERT_TRUE(a.Save(inA));
  inB.Enter = EnterSends::Lf;
  ASSERT_TRUE(b.Save(inB));
  RememberConnect(inA, "ttyS0:9600");  // used again: first once more
  ASSERT_TRUE(a.Save(inA));

  const UserSettings merged = t.Make().Load();
  EXPECT_EQ(merged.RecentConnects, (std::vector<std::string>{"ttyS0:9600", "ttyACM0:9600", "ttyUSB0:115200"}));
  EXPECT_TRUE(merged.LocalEcho) << "b's later saves keep a's change";
  EXPECT_EQ(merged.Enter, EnterSends::Lf);
  EXPECT_EQ(merged.Scrollback, 300);
  EXPECT_TRUE(t.Warnings.empty());
}

TEST(SettingsFile, ASaveWhileAnotherHoldsTheFileIsWrittenOnceItIsFree) {
  Folder t;
  UserSettings s;
  ASSERT_TRUE(t.Make().Save(s));
  const QByteArray before = Folder::Read(t.Conf());
  {
    SettingsStore store = t.Make();
    s = store.Load();
    {
      QLockFile other(t.Conf() + ".lock");
      ASSERT_TRUE(other.tryLock(0));
      RememberConnect(s, "ttyUSB0:9600");
      store.Save(s);
      EXPECT_EQ(Folder::Read(t.Conf()), before) << "not written while another holds it";
    }
    s.LocalEcho = true;
    ASSERT_TRUE(store.Save(s));
  }
  EXPECT_EQ(t.Make().Load(), s) << "both changes, the held one included";

  // Held to the end of the run: written as the store goes.
  {
    SettingsStore store = t.Make();
    s = store.Load();
    QLockFile other(t.Conf() + ".lock");
    ASSERT_TRUE(other.tryLock(0));
    RememberConnect(s, "ttyACM0:9600");
    store.Save(s);
    other.unlock();
  }
  EXPECT_EQ(t.Make().Load(), s);
  EXPECT_TRUE(t.Warnings.empty());
}

TEST(SettingsFile, TheLockOfAQuorvelThatDiedHoldsNothing) {
  Folder t;
  QDir().mkpath(t.Dir.filePath("Quorvel"));
  const pid_t child = ::fork();
  if (child == 0) {
    QLockFile held(t.Conf() + ".lock");
    ::_exit(held.tryLock(0) ? 0 : 1);  // ends without unlocking, as a killed program does
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(QFileInfo::exists(t.Conf() + ".lock"));
  SettingsStore store = t.Make();
  const UserSettings s = Echoing("ttyS0:9600");
  ASSERT_TRUE(store.Save(s));
  EXPECT_EQ(t.Make().Load(), s);
  EXPECT_FALSE(QFileInfo::exists(t.Conf() + ".lock"));
}

// The line tools' settings: written only where they differ from the defaults, so a file of the
// written settings stays as it was; read back as saved; a value out of range gives the default.
TEST(SettingsFile, TheLineToolsSettingsAreKeptOnlyWhenSet) {
  Folder f;
  ASSERT_TRUE(f.Make().Save(UserSettings{}));
  const QByteArray defaults = Folder::Read(f.Conf());
  for (const char* key : {"show-modem-lines", "raw-send", "zmodem"}) EXPECT_FALSE(defaults.contains(key)) << key;
  UserSettings set;
  set.ShowModemLines = true;
  set.RawCharDelayMs = 5;
  set.RawLineDelayMs = 250;
  set.ZmodemAutostart = true;
  set.ZmodemFolder = "/home/u/boards in/dl";
  ASSERT_TRUE(f.Make().Save(set));
  EXPECT_EQ(f.Make().Load(), set);
  f.Write(f.Conf(), "[raw-send]\nchar-delay-ms=99999\nline-delay-ms=-3\n");
  const UserSettings read = f.Make().Load();
  EXPECT_EQ(read.RawCharDelayMs, 0);
  EXPECT_EQ(read.RawLineDelayMs, 0);
  ASSERT_EQ(f.Warnings.size(), 1u);
  EXPECT_NE(f.Warnings[0].find("raw-send/char-delay-ms"), std::string::npos) << f.Warnings[0];
}

}  // namespace
}  // namespace quorvel::test
