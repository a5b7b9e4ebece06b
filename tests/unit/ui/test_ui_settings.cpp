// SPDX-License-Identifier: MIT
// The user settings (each off by default): the file that keeps them, the line options at the key
// edge, the remembered connect texts, the settings window and the command line's flags.
#include <filesystem>
#include <system_error>

#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QFile>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "support/ui_fixture.h"
#include "ui/settings_window.h"
#include "ui/start_options.h"
#include "ui/user_settings.h"

namespace quorvel::test {
namespace {

// A settings file in a folder of the test's own, never the user's; warnings are collected.
struct TempStore {
  // The folder and everything in it are deleted when the struct goes, so each test that makes a
  // TempStore begins with no settings file at all.
  QTemporaryDir Dir;
  std::vector<std::string> Warnings;
  // Names a file in a subfolder that is not there at first. The tests that save without calling
  // Write therefore also check that Save makes the missing folder.
  std::string Path() const { return Dir.filePath("Quorvel/Quorvel.conf").toStdString(); }
  // Each call gives a new store, so a Load through it shows what is on disk and not what an
  // earlier store remembers.
  SettingsStore Make(const std::string& path = {}) {
    // The callback holds this, so the TempStore must stay where it is and outlive its stores. All
    // of them add to the one Warnings list, which is why the counts below add up over several
    // stores.
    return SettingsStore(path.empty() ? Path() : path, [this](const std::string& w) { Warnings.push_back(w); });
  }
  // ASSERT_TRUE needs a void function and leaves only Write: when the open fails, the failure is
  // recorded but the calling test runs on.
  void Write(const QByteArray& bytes) const {
    QDir().mkpath(Dir.filePath("Quorvel"));
    QFile f(QString::fromStdString(Path()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
};

// The fields set here leave their defaults, so one of them lost on the way to the file or back
// makes the comparison with a loaded copy fail.
UserSettings Everything() {
  UserSettings s;
  s.Reconnect = true;
  s.NewlineMode = true;
  s.Enter = EnterSends::CrLf;
  s.LocalEcho = true;
  s.Scrollback = 5000;
  // The texts carry commas, colons, a space, an equals sign and the bytes FF FE, which are not
  // valid UTF-8. They must come back byte for byte, so a store that turned them into Unicode text
  // with replacement characters would fail.
  s.RecentConnects = {"ttyACM0:115200", "/dev/ttyS0:9600,e,7,1", "rfc2217://lab:2000:115200 dtr=off",
                      std::string("/dev/\xff\xfe:9600")};
  return s;
}

TEST(SettingsStore, WhatIsSavedIsLoadedAndNothingStoredGivesTheWrittenSystem) {
  TempStore t;
  EXPECT_EQ(t.Make().Load(), UserSettings{}) << "no file: every option off";
  ASSERT_TRUE(t.Make().Save(Everything()));
  EXPECT_EQ(t.Make().Load(), Everything());
  // A missing file is the normal first run and not damage, so the first Load must have been silent
  // too.
  EXPECT_TRUE(t.Warnings.empty());
}

TEST(SettingsStore, SavingReplacesTheFileWholeAndNeverWritesIntoIt) {
  TempStore t;
  SettingsStore store = t.Make();
  ASSERT_TRUE(store.Save(UserSettings{}));
  // A second name for the first file: a save that wrote into the file would show through it.
  const QString first = QString::fromStdString(t.Path()), kept = first + QStringLiteral(".kept");
  // With an error code the call reports a failure instead of throwing, so a file system without
  // hard links ends the test with a readable message.
  std::error_code ec;
  std::filesystem::create_hard_link(t.Path(), kept.toStdString(), ec);
  ASSERT_FALSE(ec) << ec.message();
  QFile before(kept);
  ASSERT_TRUE(before.open(QIODevice::ReadOnly));
  const QByteArray firstBytes = before.readAll();
  before.close();
  ASSERT_TRUE(store.Save(Everything()));
  // After the second save the two names part: the link still leads to the old content, while the
  // settings path leads to the new file.
  QFile again(kept), now(first);
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  ASSERT_TRUE(now.open(QIODevice::ReadOnly));
  EXPECT_EQ(again.readAll(), firstBytes) << "a new file renamed over the old one";
  // Without this check a second save that did nothing would pass the line above.
  EXPECT_NE(now.readAll(), firstBytes);
  EXPECT_EQ(t.Make().Load(), Everything());
}

TEST(SettingsStore, DamagedFilesGiveTheDefaultsAndOneLine) {
  QByteArray noise;
  // Repeatable noise: 7919 is odd, so each run of 256 steps passes through all 256 byte values,
  // and the 4096 bytes hold each one 16 times, zero bytes and line ends included. It starts 13,
  // 252.
  for (int i = 0; i < 4096; ++i) noise.append(static_cast<char>((i * 7919 + 13) % 256));
  // Four kinds of damage: plain noise, broken syntax, sound syntax with values that are not
  // accepted, and a list that claims a hundred million entries but has none. A loader that
  // believed that last count would work through all of them.
  const QByteArray files[] = {
      noise,
      "[[[[\n=====\n\x01\x02\x03\n[line]\nnewline-mode=perhaps\nenter=\"\\\n",
      "[connection]\nreconnect=yes\nrecent\\size=-3\n[screen]\nscrollback=-1\n[line]\nenter=cr lf\n",
      "[connection]\nrecent\\size=100000000\n",
  };
  for (const QByteArray& bytes : files) {
    // A fresh folder and warning list for each file, so the count of one below belongs to this
    // file alone.
    TempStore t;
    t.Write(bytes);
    SettingsStore store = t.Make();
    const UserSettings s = store.Load();
    // The third file says reconnect=yes and still gives false: a word the store does not take
    // falls back to the default, not to a likely meaning.
    EXPECT_FALSE(s.Reconnect);
    EXPECT_FALSE(s.NewlineMode);
    EXPECT_EQ(s.Enter, EnterSends::Cr);
    EXPECT_FALSE(s.Scrollback);
    EXPECT_LE(s.RecentConnects.size(), RecentConnectLimit);
    // The third file has several bad values and still gives one warning, so the faults are
    // gathered for the whole load. ASSERT stops here because the next lines read entry 0.
    ASSERT_EQ(t.Warnings.size(), 1u) << bytes.left(40).toStdString();
    EXPECT_EQ(t.Warnings[0].find('\n'), std::string::npos);
    EXPECT_NE(t.Warnings[0].find(t.Path()), std::string::npos) << "names the file";
    // The next save writes a sound file, and says nothing more.
    EXPECT_TRUE(store.Save(s));
    EXPECT_EQ(t.Make().Load(), s);
    EXPECT_EQ(t.Warnings.size(), 1u);
  }
}

TEST(SettingsStore, AFileThatCannotBeReadOrWrittenGivesTheDefaultsAndOneLine) {
  TempStore t;
  QDir().mkpath(QString::fromStdString(t.Path()));  // a folder where the file should be
  SettingsStore unreadable = t.Make();
  EXPECT_EQ(unreadable.Load(), UserSettings{});
  EXPECT_EQ(t.Warnings.size(), 1u);

  // A folder that cannot be made (a file stands in its place), whoever runs the test.
  QFile blocker(t.Dir.filePath("blocker"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  SettingsStore unwritable = t.Make(t.Dir.filePath("blocker/Quorvel/Quorvel.conf").toStdString());
  EXPECT_EQ(unwritable.Load(), UserSettings{});
  EXPECT_FALSE(unwritable.Save(Everything()));
  EXPECT_FALSE(unwritable.Save(Everything()));
  ASSERT_EQ(t.Warnings.size(), 2u) << "one line for each store, however often it fails";
  // The first entry came from the unreadable store. As the second is about writing, this store's
  // Load said nothing, its first Save gave the line and its second Save kept quiet.
  EXPECT_NE(t.Warnings[1].find("cannot write"), std::string::npos);
}

TEST(SettingsStore, AConnectTextOfTenThousandCharactersIsDroppedAndTheRestKept) {
  TempStore t;
  // 5 + 10000 + 5 = 10010 characters.
  const std::string huge = "/dev/" + std::string(10000, 'x') + ":9600";
  // List entries are numbered from 1, with the count under its own key. The huge text is the
  // middle one, so dropping it must neither end the reading early nor leave an empty entry in its
  // place.
  const QByteArray file =
      "[connection]\nrecent\\1\\text=ttyUSB0:9600\nrecent\\2\\text=" + QByteArray::fromStdString(huge) +
      "\nrecent\\3\\text=ttyS0:115200\nrecent\\size=3\n";
  t.Write(file);
  const UserSettings s = t.Make().Load();
  EXPECT_EQ(s.RecentConnects, (std::vector<std::string>{"ttyUSB0:9600", "ttyS0:115200"}));
  EXPECT_EQ(t.Warnings.size(), 1u);
}

TEST(RecentConnects, MostRecentFirstOnceEachAtMostTwenty) {
  UserSettings s;
  // Of the texts 0 to 24 the oldest five fall off the end, leaving 24 down to 5.
  for (int i = 0; i < 25; ++i) RememberConnect(s, "ttyUSB" + std::to_string(i) + ":9600");
  // Number 10 is still in the list, so this must move it to the front and not add it again: the
  // order becomes 10, 24, 23 and so on.
  RememberConnect(s, "ttyUSB10:9600");
  // The empty text and the one a character over the limit must be ignored; had either been taken,
  // it would stand at index 0 in place of ttyUSB10.
  RememberConnect(s, "");
  RememberConnect(s, std::string(ConnectTextLimit + 1, 'x'));
  ASSERT_EQ(s.RecentConnects.size(), RecentConnectLimit);
  EXPECT_EQ(s.RecentConnects[0], "ttyUSB10:9600");
  EXPECT_EQ(s.RecentConnects[1], "ttyUSB24:9600");
  EXPECT_EQ(std::count(s.RecentConnects.begin(), s.RecentConnects.end(), "ttyUSB10:9600"), 1);
}

// ---- the window ----

class Settings : public UiTest {
 protected:
  // Declared before Store, so it is destroyed after it: the store's warning callback points into
  // Temp.
  TempStore Temp;
  std::unique_ptr<SettingsStore> Store;
  void Use(const UserSettings& s) {
    // Form1 gets only a bare pointer and the fixture keeps ownership. Assigning frees the store of
    // an earlier Use, so UseSettings has to follow at once to replace the pointer Form1 was given.
    Store = std::make_unique<SettingsStore>(Temp.Make());
    // The same values go in twice, as the settings in force and as those on file, so nothing
    // counts as set for this run only.
    Form1->UseSettings(s, Store.get(), s);
  }
};

TEST_F(Settings, EnterSendsWhatTheSettingSays) {
  const std::pair<EnterSends, std::string> cases[] = {
      {EnterSends::Cr, "\r"}, {EnterSends::Lf, "\n"}, {EnterSends::CrLf, "\r\n"}};
  // The port is opened once, before the loop, so each setting must take effect on a connection
  // that is already running.
  GoOnline();
  for (const auto& [enter, bytes] : cases) {
    UserSettings s;
    s.Enter = enter;
    Use(s);
    Serial.Written.clear();
    // The key event carries a carriage return in each case, so a difference in the bytes sent can
    // only come from the setting.
    Type(Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(Serial.Written, bytes);
  }
}

TEST_F(Settings, LocalEchoShowsWhatIsTypedWhileOnlineAndOnlyThen) {
  GoOnline();
  Type(Qt::Key_A, Qt::NoModifier, "a");
  EXPECT_EQ(Row(1), std::string(80, ' ')) << "off: no local echo";
  UserSettings s;
  s.LocalEcho = true;
  Use(s);
  Type(Qt::Key_B, Qt::NoModifier, "b");
  Type(Qt::Key_E, Qt::ControlModifier, "\x05");  // ENQ: sent, not acted on locally
  Type(Qt::Key_Return, Qt::NoModifier, "\r");
  Type(Qt::Key_C, Qt::NoModifier, "c");
  EXPECT_EQ(Serial.Written, "ab\x05\rc");
  // The "a" was sent but never shown, so "b" takes column 1 of row 1. The echoed Return starts a
  // new row although only a carriage return was sent, which puts "c" on row 2.
  EXPECT_EQ(Row(1).substr(0, 2), "b ");
  EXPECT_EQ(Row(2).substr(0, 2), "c ");
  EXPECT_TRUE(St().TxQueue.empty()) << "no ACK queued by the echo";
  EXPECT_TRUE(Sound.Tones.empty());
}

TEST_F(Settings, NewlineModeReachesTheReceiveEdge) {
  GoOnline();
  UserSettings s;
  s.NewlineMode = true;
  Use(s);
  // Newline mode makes a bare line feed return to column 1 as well, so "cd" starts row 2; without
  // it "cd" would stand below and to the right of "ab", from column 3.
  Serial.Incoming = {"ab\ncd", ""};
  Win().Tick(Timer::Pump);
  EXPECT_EQ(Row(2).substr(0, 3), "cd ");
}

TEST_F(Settings, AConnectThatOpensIsRememberedAndOfferedFirstNextTime) {
  Use(UserSettings{});
  GoOnline();
  EXPECT_EQ(Form1->Settings().RecentConnects, std::vector<std::string>{"ttyS0:9600"});
  EXPECT_EQ(Temp.Make().Load().RecentConnects, std::vector<std::string>{"ttyS0:9600"}) << "stored at once";
  Win().ClickEntry(Entry::Connect);  // disconnect

  // The next run: the prompt starts empty, the remembered texts are in its list (shown by the
  // real prompt, tests/integration/ui/test_connect_prompt.cpp).
  Open();
  UserSettings stored = Temp.Make().Load();
  RememberConnect(stored, "ttyUSB1:115200");
  // Without a store this second run has no file to write to, and what it remembers stays in
  // memory.
  Form1->UseSettings(stored, nullptr, stored);
  // The first run's prompt is in this list too; clearing it makes the indexes below count from
  // here.
  Dialogs.QueryTexts.clear();
  // No value stands for a cancelled prompt.
  Dialogs.Answers.push_back(std::nullopt);
  Win().ClickEntry(Entry::Connect);
  ASSERT_EQ(Dialogs.QueryTexts.size(), 1u);
  EXPECT_EQ(Dialogs.QueryTexts[0], "");
  // Within the run the prompt offers the text last confirmed in it.
  Dialogs.Answers = {std::string("ttyS0:9600")};
  Win().ClickEntry(Entry::Connect);
  ASSERT_TRUE(St().Online);
  Win().ClickEntry(Entry::Connect);  // disconnect
  Dialogs.Answers.push_back(std::nullopt);
  Win().ClickEntry(Entry::Connect);
  // Four clicks but three prompts: the click that disconnects asks nothing.
  ASSERT_EQ(Dialogs.QueryTexts.size(), 3u);
  EXPECT_EQ(Dialogs.QueryTexts[2], "ttyS0:9600");
}

TEST_F(Settings, AFailedConnectIsNotRemembered) {
  Use(UserSettings{});
  Serial.Fail["CreateFile"] = true;
  // One click, two answers: the text whose open fails, then a cancel for a prompt that comes after
  // the failure.
  Dialogs.Answers = {std::string("ttyS9:9600"), std::nullopt};
  Win().ClickEntry(Entry::Connect);
  EXPECT_TRUE(Form1->Settings().RecentConnects.empty());
}

TEST_F(Settings, AltSOpensTheWindowWhoseChangesApplyAtOnceAndAreStored) {
  Use(UserSettings{});
  Type(Qt::Key_S, Qt::AltModifier);
  ASSERT_NE(Win().SettingsWindowShown(), nullptr);
  SettingsWindow& w = *Win().SettingsWindowShown();
  EXPECT_TRUE(w.isVisible());
  EXPECT_FALSE(w.isModal());
  // From the keyboard alone: each option's mnemonic, then the control's own keys.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // Mnemonics need the window to be active, and the window system grants that later, so the test
  // waits before it sends a key.
  w.windowHandle()->requestActivate();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &w; }, 5000));
  // A button's mnemonic clicks it as a press shown briefly, so its change comes a moment later.
  QTest::keyClick(&w, Qt::Key_N, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.NewlineMode->isChecked(); }, 5000));
  EXPECT_TRUE(St().NewlineMode) << "applied at once";
  QTest::keyClick(&w, Qt::Key_L, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.LocalEcho->isChecked(); }, 5000));
  QTest::keyClick(&w, Qt::Key_R, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.Reconnect->isChecked(); }, 5000));
  QTest::keyClick(&w, Qt::Key_E, Qt::AltModifier);
  ASSERT_TRUE(w.Enter->hasFocus());
  // One step down the list, from the default Cr to Lf.
  QTest::keyClick(w.Enter, Qt::Key_Down);
  QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);
  ASSERT_TRUE(w.Scrollback->hasFocus());
  // With the old value selected, the digits replace it instead of being added to it.
  w.Scrollback->selectAll();
  QTest::keyClicks(w.Scrollback, "2500");
  // Read straight after the last digit: the number must be stored without Enter or a change of
  // focus.
  const UserSettings stored = Temp.Make().Load();
  EXPECT_TRUE(stored.NewlineMode);
  EXPECT_TRUE(stored.LocalEcho);
  EXPECT_TRUE(stored.Reconnect);
  EXPECT_EQ(stored.Enter, EnterSends::Lf);
  EXPECT_EQ(stored.Scrollback, 2500);
  EXPECT_EQ(Form1->History().Limit(), 2500) << "the history takes the new length at once";
  EXPECT_EQ(Form1->Settings(), stored);
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_FALSE(w.isVisible());
}

TEST_F(Settings, TheCommandLinesValuesHoldForTheRunAndOnlyWhatIsChangedIsStored) {
  // Use is not called here because it passes one set for both roles, and this test needs the set
  // in force and the set on file to differ.
  Store = std::make_unique<SettingsStore>(Temp.Make());
  UserSettings stored;
  UserSettings effective = stored;
  effective.NewlineMode = true;  // --newline-mode
  Form1->UseSettings(effective, Store.get(), stored);
  EXPECT_TRUE(St().NewlineMode);
  // The change goes into the file on top of the stored set. Saving the set in force instead would
  // write NewlineMode too and make a flag for one run permanent.
  Form1->ChangeSettings([](UserSettings& s) { s.LocalEcho = true; });
  const UserSettings back = Temp.Make().Load();
  EXPECT_TRUE(back.LocalEcho);
  EXPECT_FALSE(back.NewlineMode) << "the flag was for this run";
}

// ---- the command line's flags ----

TEST(StartOptions, FlagsOverrideAndBadValuesAreRefused) {
  // Values must match exactly: "LF" is refused for its case, and "cr" with a line end is there
  // because a pattern ending in $ would let that through.
  struct Case {
    QStringList Args;
    std::string Fault;  // empty: taken
  } cases[] = {
      {{"--reconnect", "--newline-mode", "--local-echo", "--enter=crlf", "--scrollback=300"}, ""},
      {{"--enter=lf"}, ""},
      {{"--enter=cr\n"}, "--enter takes cr, lf or crlf, not 'cr\n'"},
      {{"--enter=LF"}, "--enter takes cr, lf or crlf, not 'LF'"},
      {{"--scrollback=-1"}, "--scrollback takes a number of lines from 0 to 1000000, not '-1'"},
      {{"--scrollback=lots"}, "--scrollback takes a number of lines from 0 to 1000000, not 'lots'"},
  };
  for (const Case& c : cases) {
    QCommandLineParser parser;
    AddSettingsOptions(parser);
    // The first argument is the program's name, which the parser skips. parse only splits the
    // options and knows nothing of their values, so a bad value passes here and is refused in
    // ReadSettingsOptions.
    ASSERT_TRUE(parser.parse(QStringList{"quorvel"} + c.Args));
    std::string fault;
    const SettingsOverrides o = ReadSettingsOptions(parser, fault);
    EXPECT_EQ(fault, c.Fault);
    if (!fault.empty()) continue;
    UserSettings s;
    o.ApplyTo(s);
    // The case with five arguments gives every flag. The other accepted one gives only --enter=lf,
    // so Reconnect must stay as it was: an absent flag overrides nothing.
    if (c.Args.size() == 5) {
      EXPECT_TRUE(s.Reconnect && s.NewlineMode && s.LocalEcho);
      EXPECT_EQ(s.Enter, EnterSends::CrLf);
      EXPECT_EQ(s.Scrollback, 300);
    } else {
      EXPECT_EQ(s.Enter, EnterSends::Lf);
      EXPECT_FALSE(s.Reconnect);
    }
  }
}

}  // namespace
}  // namespace quorvel::test
