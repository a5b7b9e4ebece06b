// SPDX-License-Identifier: MIT
// Arrival times as the user meets them: the Alt+S choices, the text view's time column with copy
// and find, a screen row's time under the pointer, the timestamped log beside the log; and with
// the defaults, nothing of them shown or written.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>

#include "support/ui_fixture.h"
#include "transfer/timestamp_log.h"
#include "ui/arrival_times.h"
#include "ui/settings_window.h"
#include "ui/user_settings.h"

namespace quorvel::test {
namespace {

// Runs the real window on a fake clock, so the times shown can be worked out from the ticks a test
// picks. A test first chooses its settings, through Use or the settings window, then goes online,
// and each Arrive stamps one burst of bytes with its tick. The results are read back from the text
// view, a row's tip or the fake disk that takes the logs. The settings file itself lies in a real
// folder, which is declared before the store and so outlives it.
class Times : public UiTest {
 protected:
  QTemporaryDir Dir;
  std::unique_ptr<SettingsStore> Store;
  void Use(const UserSettings& s) {
    Store = std::make_unique<SettingsStore>(Dir.filePath("Quorvel.conf").toStdString());
    Form1->UseSettings(s, Store.get(), s);
  }
  // Bytes the board sends, read by the pump at a tick of the fake clock.
  void Arrive(uint32_t at, const std::string& bytes) {
    // The clock is set before the pump runs, because the pump reads the bytes at that tick. The
    // value is absolute, so calls must give rising ticks.
    Clock.Now = at;
    Serial.Incoming.push_back(bytes);
    Win().Tick(Timer::Pump);
  }
  SettingsWindow& OpenSettings() {
    Type(Qt::Key_S, Qt::AltModifier);
    SettingsWindow* w = Win().SettingsWindowShown();
    EXPECT_NE(w, nullptr);
    return *w;
  }
  QStringList ViewLines() {
    Win().ClickEntry(Entry::TextView);
    return Win().TextViewText().split('\n');
  }
};

TEST_F(Times, WithTheDefaultsNothingNewIsShownOrWritten) {
  Use(UserSettings{});
  GoOnline();
  Dialogs.Files.push_back(Dir.filePath("plain.log").toStdString());
  Win().ClickEntry(Entry::Log);
  Arrive(1000, "first\r\nsecond\r\n");
  EXPECT_TRUE(Win().HoverTip(Win().RowPoint(1)).isEmpty());
  Win().ClickEntry(Entry::Log);
  const QStringList lines = ViewLines();
  EXPECT_EQ(lines[0].trimmed(), "first");
  // Rows are filled out to the screen's 80 columns, so a longer one would betray a time column.
  EXPECT_EQ(lines[0].size(), 80);
  EXPECT_EQ(Files.Disk.size(), 1u) << "the log alone";
  EXPECT_EQ(Files.Disk.begin()->second, "first\r\nsecond\r\n");
  QFile conf(Dir.filePath("Quorvel.conf"));
  // No file at all is fine too, so its content is checked only when it exists.
  if (conf.open(QIODevice::ReadOnly)) {
    EXPECT_FALSE(conf.readAll().contains("times"));
  }
}

TEST_F(Times, TheColumnChosenInAltSShowsEachLinesTimeAndCopyAndFindIncludeIt) {
  Use(UserSettings{});
  SettingsWindow& w = OpenSettings();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.windowHandle()->requestActivate();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &w; }, 5000));
  QTest::keyClick(&w, Qt::Key_T, Qt::AltModifier);
  ASSERT_TRUE(w.Times->hasFocus());
  // Two steps down from the default reach the time since the line before.
  QTest::keyClick(w.Times, Qt::Key_Down);
  QTest::keyClick(w.Times, Qt::Key_Down);
  EXPECT_EQ(w.Times->currentText(), "time since the line before");
  EXPECT_EQ(Form1->Settings().Times, TimeColumn::SincePrevious);
  EXPECT_EQ(SettingsStore(Dir.filePath("Quorvel.conf").toStdString()).Load().Times, TimeColumn::SincePrevious);
  w.close();
  // The settings window took the focus, and the keys typed later are meant for the main window.
  Form1->activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == Form1.get(); }, 5000));

  GoOnline();
  // The first line has none before it and shows +0.000. "second" begins at 5250, so it shows 0.250
  // although it ends at 5400, and "third" counts from that beginning: 7003 - 5250 = 1.753.
  Arrive(5000, "first\r\n");
  Arrive(5250, "sec");
  Arrive(5400, "ond\r\n");  // a line's time is its first character's
  Arrive(7003, "third\r\n");
  const QStringList lines = ViewLines();
  EXPECT_EQ(lines[0].left(24), "      +0.000 first      ");
  EXPECT_EQ(lines[1].left(19), "      +0.250 second");
  EXPECT_EQ(lines[2].left(18), "      +1.753 third");
  EXPECT_EQ(lines[3].left(13), QString(13, ' ')) << "a line nothing arrived on has no time";
  EXPECT_EQ(lines[0].size(), 80 + TextView::TimeColumnWidth) << "the screen's 80 columns are all there";

  Type(Qt::Key_A, Qt::ControlModifier);
  Type(Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(QApplication::clipboard()->text().startsWith("      +0.000 first")) << "copy includes the times";

  Type(Qt::Key_F, Qt::ControlModifier);
  FindBar* bar = Win().TextViewFindBar();
  ASSERT_TRUE(bar->Edit->hasFocus());
  // The text runs from the time column into the screen's own text, so it is found only if the
  // search sees both as one line.
  bar->Edit->setText("+1.753 th");
  // Sent to the edit field directly, so it arrives there whichever window is active.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(bar->Edit, &enter);
  EXPECT_EQ(Win().TextViewControl()->SelectedText(), "+1.753 th");
  // Rows count from 0, so this is the third line.
  EXPECT_EQ(Win().TextViewControl()->Caret().Row, 2);
}

TEST_F(Times, TheTimeOfDayKeepsTheDistancesTheClockMeasuredAcrossTheHistory) {
  UserSettings s;
  s.Times = TimeColumn::Wall;
  Use(s);
  GoOnline();
  Arrive(20000, "old\r\n");
  // "old" is on row 1 and the cursor on row 2 of 24: 22 line feeds reach the last row and the
  // other 8 scroll, which pushes "old" off the top.
  Arrive(20125, std::string(30, '\n'));  // "old" goes into the history
  Arrive(23333, "new\r\n");
  Win().ClickEntry(Entry::TextView);
  // Brings the history into the view, where "old" now is.
  Type(Qt::Key_H, Qt::ControlModifier);
  const QStringList lines = Win().TextViewText().split('\n');
  // Only rows with a time directly before "old" or "new" match; the blank rows between them are
  // passed over.
  const QRegularExpression stamp(QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d) (old|new) "));
  QStringList times;
  for (const QString& line : lines)
    if (const auto m = stamp.match(line); m.hasMatch()) times << m.captured(1);
  ASSERT_EQ(times.size(), 2) << lines.join('\n').toStdString();
  const QTime oldAt = QTime::fromString(times[0], "HH:mm:ss.zzz"), newAt = QTime::fromString(times[1], "HH:mm:ss.zzz");
  // 23333 - 20000 = 3333. The time of day itself comes from the real clock, so only the distance
  // can be checked. Adding a day and taking the remainder keeps it right over midnight:
  // 23:59:59.000 to 00:00:02.333 is -86396667, which becomes 3333.
  EXPECT_EQ((oldAt.msecsTo(newAt) + 86400000) % 86400000, 3333);
}

TEST_F(Times, ALocallyEchoedLineHasTheTimeItWasTyped) {
  UserSettings s;
  s.Times = TimeColumn::SincePrevious;
  s.LocalEcho = true;
  Use(s);
  GoOnline();
  Arrive(1000, "ready\r\n");
  // Only the clock moves here and no bytes arrive. The echoed "a" must take 4000 and so show 4000
  // - 1000 = 3.000; with the tick of the board's last bytes it would show +0.000.
  Clock.Now = 4000;
  Type(Qt::Key_A, Qt::NoModifier, "a");
  const QStringList lines = ViewLines();
  EXPECT_EQ(lines[1].left(14), "      +3.000 a") << "not the time the board last sent something";
}

TEST_F(Times, ThePointerRestingOnAScreenRowShowsItsTime) {
  UserSettings s;
  s.Times = TimeColumn::Wall;
  Use(s);
  GoOnline();
  Arrive(9000, "one\r\n");
  Arrive(9450, "two\r\n");
  // Row 2 arrived at 9450 and row 1 at 9000, hence 0.450 s. The time of day in the middle of the
  // tip depends on the real clock, so only its two ends are compared.
  const QString tip = Win().HoverTip(Win().RowPoint(2));
  EXPECT_TRUE(tip.startsWith("arrived ")) << tip.toStdString();
  EXPECT_TRUE(tip.endsWith(", 0.450 s after the line above")) << tip.toStdString();
  EXPECT_TRUE(Win().HoverTip(Win().RowPoint(5)).isEmpty()) << "a row nothing arrived on";
  // The rows keep their text; only the setting changes, and that alone must silence the tip.
  Use(UserSettings{});
  EXPECT_TRUE(Win().HoverTip(Win().RowPoint(2)).isEmpty()) << "off again in the settings";
}

TEST_F(Times, TheTimestampedLogKeepsEachLineWithItsTimeBesideTheByteExactLog) {
  Use(UserSettings{});
  SettingsWindow& w = OpenSettings();
  w.LogTimestamps->click();
  EXPECT_TRUE(Form1->Settings().LogTimestamps);
  w.close();
  GoOnline();
  const std::string path = Dir.filePath("session.log").toStdString();
  Dialogs.Files.push_back(path);
  Win().ClickEntry(Entry::Log);
  // The burst stops inside a line, so "beta" is split over two ticks and must take the time of its
  // first part.
  Arrive(40000, "alpha\r\nbe");
  Arrive(40500, "ta\r\n\x1b[2Jgamma\r\n");
  Win().ClickEntry(Entry::Log);
  ASSERT_EQ(Files.Disk.count(path), 1u);
  const std::string exact = Files.Disk[path];
  // The clear-screen sequence sent before "gamma" is in neither log: here the text must match
  // exactly, and below the pattern allows only word characters after the time.
  EXPECT_EQ(exact, "alpha\r\nbeta\r\ngamma\r\n") << "the log is what it always was";
  const std::string timedPath = Dir.filePath("session.timestamped.log").toStdString();
  ASSERT_EQ(Files.Disk.count(timedPath), 1u);
  // The file ends with a line end, which would otherwise give an empty fourth part.
  const QStringList timed = QString::fromStdString(Files.Disk[timedPath]).split("\r\n", Qt::SkipEmptyParts);
  ASSERT_EQ(timed.size(), 3) << Files.Disk[timedPath];
  const QRegularExpression line(
      QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d (\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d)\\] (\\w+)$"));
  QList<QTime> at;
  for (const QString& l : timed) {
    const auto m = line.match(l);
    ASSERT_TRUE(m.hasMatch()) << l.toStdString();
    at << QTime::fromString(m.captured(1), "HH:mm:ss.zzz");
  }
  EXPECT_EQ(line.match(timed[1]).captured(2), "beta");
  EXPECT_EQ((at[0].msecsTo(at[1]) + 86400000) % 86400000, 0) << "beta's first bytes came with alpha";
  // "gamma" came whole in the second burst: 40500 - 40000 = 500.
  EXPECT_EQ((at[0].msecsTo(at[2]) + 86400000) % 86400000, 500);
}

TEST(TimestampedPath, TheCopyIsNamedBesideTheLog) {
  // The word goes before the extension, which is looked for in the file's name alone: the dot in
  // the folder a.b does not count, nor does the one that begins .hidden. With no extension the
  // word goes at the end.
  const std::pair<std::string, std::string> cases[] = {
      {"/tmp/session.log", "/tmp/session.timestamped.log"},
      {"/tmp/session", "/tmp/session.timestamped"},
      {"/tmp/.hidden", "/tmp/.hidden.timestamped"},
      {"/tmp/a.b/capture", "/tmp/a.b/capture.timestamped"},
      {"C:\\logs\\board.txt", "C:\\logs\\board.timestamped.txt"},
  };
  for (const auto& [log, copy] : cases) EXPECT_EQ(TimestampedPath(log), copy) << log;
}

}  // namespace
}  // namespace quorvel::test
