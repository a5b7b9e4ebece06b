// SPDX-License-Identifier: MIT
// Scrollback in the window: the wheel's view into the history, what it shows and hides, what
// brings it back, the history in the text view with its find bar, and the key map on Alt+H.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextEdit>
#include <QWheelEvent>
#include <algorithm>

#include "engine/text_screen.h"
#include "support/ui_fixture.h"
#include "surface/cp437.h"
#include "ui/key_map.h"
#include "ui/text_view.h"
#include "ui/text_view_find.h"

namespace quorvel::test {
namespace {

class Scrollback : public UiTest {
 protected:
  // A wheel event at the middle of the screen, routed by the window as a real one.
  void Wheel(QPoint angle, Qt::KeyboardModifiers mods = Qt::NoModifier, QPoint pixels = {}) {
    const QPoint at = Win().ScreenPlace().center();
    QWheelEvent event(QPointF(at), QPointF(Form1->mapToGlobal(at)), pixels, angle, Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(Form1->windowHandle(), &event);
  }
  void Notches(int n, Qt::KeyboardModifiers mods = Qt::NoModifier) { Wheel(QPoint(0, 120 * n), mods); }

  // Lines "line <from>".."line <to>", each in a colour of its own, each ending CR LF.
  static std::string Lines(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += "\x1b[3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\r\n";
    return s + "\x1b[0m";
  }
  // Bytes through the port and the pump, and the frame they lead to.
  void Receive(const std::string& bytes) {
    const int before = Win().RenderCount();
    Serial.Incoming = {bytes, ""};
    Win().Tick(Timer::Pump);
    const QDeadlineTimer deadline(5000);
    while (Win().RenderCount() == before && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_NE(Win().RenderCount(), before);
  }
  QString Marker() const { return Win().ScrollMarker(); }
  // The text view opened as the user does: a right press, then the panel's third button.
  void OpenTextView() {
    Click({320, 200}, Qt::RightButton);
    Click(Win().EntryPlace(Entry::TextView).topLeft() + QPoint(20, 20), Qt::LeftButton);
    ASSERT_TRUE(Form1->TextViewOpen());
  }
  // The pointer moved with the left button held.
  void Drag(QPoint to) {
    QMouseEvent event(QEvent::MouseMove, QPointF(to), QPointF(Form1->mapToGlobal(to)), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(Form1->windowHandle(), &event);
  }
};

TEST_F(Scrollback, TheWheelMovesTheViewAndStopsAtBothEnds) {
  Feed(Lines(1, 100));  // 77 rows have left the screen
  ASSERT_EQ(Form1->History().Size(), 77);
  struct Step {
    QPoint angle;
    Qt::KeyboardModifiers mods;
    QPoint pixels;
    int back;
  } steps[] = {
      {{0, 120}, Qt::NoModifier, {}, 3},      // a notch: three rows
      {{0, 120}, Qt::ShiftModifier, {}, 27},  // with Shift: a page
      {{0, 60}, Qt::NoModifier, {}, 28},      // half a notch of a fine wheel: what it is worth
      {{0, 60}, Qt::NoModifier, {}, 30},      // and the half left over
      {{0, -120}, Qt::NoModifier, {}, 27},
      {{}, Qt::NoModifier, {0, 30}, 29},       // a touchpad's pixels: a row per cell height (12)
      {{}, Qt::NoModifier, {0, 6}, 30},        // with what was left of the last move
      {{0, 1200}, Qt::ShiftModifier, {}, 77},  // the oldest row is as far as it goes
      {{0, -1200}, Qt::ShiftModifier, {}, 0},  // and the live screen the other way
  };
  for (const Step& s : steps) {
    Wheel(s.angle, s.mods, s.pixels);
    EXPECT_EQ(Form1->BackView().RowsBack(), s.back) << s.angle.y() << " " << s.pixels.y();
    EXPECT_EQ(Form1->ScrolledBack(), s.back > 0);
    EXPECT_EQ(Win().MarkHidden(), s.back > 0) << "the cursor mark belongs to the live screen";
    EXPECT_EQ(Marker().isEmpty(), s.back == 0);
    if (s.back) {
      EXPECT_TRUE(Marker().contains(QString::number(s.back))) << Marker().toStdString();
    }
  }
}

TEST_F(Scrollback, TheWheelDoesNothingWhileThePanelOrTheTextViewIsOpenOrWithoutHistory) {
  Notches(1);
  EXPECT_FALSE(Form1->ScrolledBack()) << "no history yet";
  Feed(Lines(1, 40));
  Win().OpenPanel();
  Notches(1);
  EXPECT_FALSE(Form1->ScrolledBack());
  Form1->ClosePanel();
  Form1->SetHistoryLimit(0);
  EXPECT_EQ(Form1->History().Size(), 0);
  Notches(1);
  EXPECT_FALSE(Form1->ScrolledBack());
}

// Any key that sends bytes returns at once; the bytes are those of the key tables, Shift+Page Up
// included. Keys that send nothing leave the view where it is.
TEST_F(Scrollback, AKeyThatSendsReturnsToTheLiveScreen) {
  GoOnline();
  Feed(Lines(1, 60));
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    QString text;
    std::string sent;
    bool returns;
  } cases[] = {
      {Qt::Key_A, Qt::NoModifier, "a", "a", true},        {Qt::Key_PageUp, Qt::ShiftModifier, "", "\x1b[5~", true},
      {Qt::Key_F5, Qt::NoModifier, "", "\x1b[15~", true}, {Qt::Key_Shift, Qt::ShiftModifier, "", "", false},
      {Qt::Key_F1, Qt::ShiftModifier, "", "", false},
  };
  for (const Case& c : cases) {
    Notches(2);
    ASSERT_TRUE(Form1->ScrolledBack());
    Serial.Written.clear();
    Type(c.key, c.mods, c.text);
    EXPECT_EQ(Serial.Written, c.sent) << c.key;
    EXPECT_EQ(Form1->ScrolledBack(), !c.returns) << c.key;
    Form1->ReturnToLive();
  }
  // Offline, a typed character drawn on the local screen returns too.
  Win().ClickEntry(Entry::Connect);
  ASSERT_FALSE(St().Online);
  Notches(1);
  Type(Qt::Key_B, Qt::NoModifier, "b");
  EXPECT_FALSE(Form1->ScrolledBack());
  EXPECT_FALSE(Win().MarkHidden());
}

// The view shows the rows as the screen showed them, and new data moves neither the picture nor
// the view while the live screen takes it in.
TEST_F(Scrollback, NewDataDoesNotMoveAScrolledBackView) {
  GoOnline();
  Receive(Lines(1, 23) + "\x1b[1;44mlast row, bold on blue\x1b[0m");
  Win().RenderNow();
  const QImage before = Win().Composite().copy();
  Receive("\r\n" + Lines(25, 47) + "\x10LINE 0 0 639 287\r\n");  // 24 rows leave: the old screen
  Notches(8);
  ASSERT_EQ(Form1->BackView().RowsBack(), 24);
  EXPECT_EQ(Win().Shown(), before) << "the old screen, cell for cell, without the overlay";
  Receive(Lines(48, 97));
  EXPECT_EQ(Win().Shown(), before);
  EXPECT_EQ(Form1->BackView().RowsBack(), 74);
  EXPECT_EQ(Form1->BackView().NewRows(), 50u);
  EXPECT_TRUE(Marker().contains("74") && Marker().contains("50")) << Marker().toStdString();
  EXPECT_EQ(Row(23).substr(0, 7), "line 97") << "the live screen went on";
  EXPECT_TRUE(Win().MarkHidden());
  Win().Tick(Timer::Blink);
  Win().Tick(Timer::Blink);
  EXPECT_TRUE(Win().MarkHidden()) << "the blink does not show it either";
  Notches(-100);
  EXPECT_FALSE(Form1->ScrolledBack());
  EXPECT_EQ(&Win().Shown(), &Win().Composite());
  EXPECT_FALSE(Win().MarkHidden());
  EXPECT_TRUE(Marker().isEmpty());
}

TEST_F(Scrollback, ARelayoutKeepsTheHistoryAndTheViewFollowsTheCellSize) {
  Feed(Lines(1, 50));
  const int kept = Form1->History().Size();
  ASSERT_EQ(kept, 27);
  Notches(1);
  Type(Qt::Key_3, Qt::AltModifier);
  EXPECT_EQ(Form1->History().Size(), kept);
  EXPECT_EQ(Row(1), std::string(80, ' ')) << "the screen itself is blanked as before";
  Win().RenderNow();
  Notches(1);
  EXPECT_EQ(Win().Shown().size(), QSize(80 * 12, 24 * 18));
  EXPECT_EQ(Form1->BackView().ShownRow(0)[0].Ch, 'l');
}

// The history is the user's to ask for in the text view (Ctrl+H, or the view's menu): it comes
// above the screen's rows, which stay over the screen, and it is off again in the next view.
TEST_F(Scrollback, TheTextViewShowsTheHistoryAboveTheScreenRowsWhenAskedFor) {
  Feed(Lines(1, 200));
  for (int i = 0; i < 80 * 22; ++i) DrawCell(St(), i % 80 + 1, i / 80 + 1, static_cast<uint8_t>(i % 256));
  Win().RenderNow();
  const QImage screen = Win().Composite();
  OpenTextView();
  TextView* view = Win().TextViewControl();
  ASSERT_EQ(view->Text().split('\n').size(), 24) << "the screen's rows alone until asked";
  Type(Qt::Key_H, Qt::ControlModifier);
  ASSERT_TRUE(view->WithHistory());
  const QStringList lines = view->Text().split('\n');
  ASSERT_EQ(lines.size(), 177 + 24);
  EXPECT_EQ(lines[0].trimmed(), "line 1");
  EXPECT_EQ(lines[176].trimmed(), "line 177");
  for (int row = 1; row <= 24; ++row) {
    std::string bytes = Row(row);
    std::replace(bytes.begin(), bytes.end(), '\xFF', ' ');  // the no-break space reads as a blank
    EXPECT_EQ(lines[176 + row], QString::fromStdString(Cp437ToUtf8(bytes))) << row;
  }
  view->SetCaretWidth(0);
  QImage shown(view->size(), QImage::Format_RGB32);
  view->render(&shown);
  ASSERT_EQ(shown.size(), screen.size());
  int differing = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x)
      differing += (qGray(screen.pixel(x, y)) >= 128) != (qGray(shown.pixel(x, y)) < 128);
  EXPECT_EQ(differing, 0) << "ink of the text view against ink of the screen";
  EXPECT_EQ(view->Caret().Row, 177) << "the caret stays on the screen's first row";
  EXPECT_EQ(view->TopRow(), 177);
  // The wheel over the view scrolls the view, 3 rows a notch.
  Notches(1);
  EXPECT_EQ(view->TopRow(), 174);
  EXPECT_FALSE(Form1->ScrolledBack()) << "the screen beneath stays live";
  Notches(-1);
  // Going up through the history with the keys.
  Type(Qt::Key_PageUp);
  EXPECT_EQ(view->TopRow(), 177 - 24);
  Type(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(view->Line(view->PlaceAt(QPoint(1, 1)).Row).trimmed(), "line 1");
  // The view's menu takes it away again.
  QMenu* menu = view->ContextMenu();
  emit menu->aboutToShow();
  QAction* withHistory = nullptr;
  for (QAction* a : menu->actions())
    if (a->text().contains("history")) withHistory = a;
  ASSERT_NE(withHistory, nullptr);
  EXPECT_TRUE(withHistory->isChecked());
  withHistory->trigger();
  EXPECT_FALSE(view->WithHistory());
  EXPECT_EQ(view->Text().split('\n').size(), 24);
  withHistory->trigger();
  EXPECT_TRUE(view->WithHistory());
  Type(Qt::Key_Escape);
  OpenTextView();
  EXPECT_FALSE(view->WithHistory()) << "each view opens without the history";
  EXPECT_EQ(view->Text().split('\n').size(), 24);
}

// The history shown is the one the view opened on: rows that scroll in while it is open were on
// the screen it holds.
TEST_F(Scrollback, TheHistoryShownIsTheOneTheViewOpenedOn) {
  Feed(Lines(1, 40));
  OpenTextView();
  Feed(Lines(41, 60));
  Type(Qt::Key_H, Qt::ControlModifier);
  const QStringList lines = Win().TextViewText().split('\n');
  ASSERT_EQ(lines.size(), 17 + 24);
  EXPECT_EQ(lines[16].trimmed(), "line 17");
  EXPECT_EQ(lines[17].trimmed(), "line 18");
}

// With the history full the view still shows the screen's rows over the screen.
TEST_F(Scrollback, AFullHistoryStillOpensOnTheScreensRows) {
  std::string lines;
  for (int i = 1; i <= ScrollHistory::DefaultLimit + 30; ++i) lines += std::to_string(i) + "\r\n";
  Feed(lines);
  ASSERT_EQ(Form1->History().Size(), ScrollHistory::DefaultLimit);
  OpenTextView();
  Type(Qt::Key_H, Qt::ControlModifier);
  TextView* view = Win().TextViewControl();
  const int top = view->PlaceAt(QPoint(1, 1)).Row;
  EXPECT_EQ(top, ScrollHistory::DefaultLimit);
  EXPECT_EQ(view->Line(top).trimmed(), QString::number(ScrollHistory::DefaultLimit + 30 - 22));
  EXPECT_EQ(view->Line(0).trimmed(), "8");
}

// Selecting with the mouse and with the keys, and copying with Ctrl+C and the view's menu.
TEST_F(Scrollback, SelectingAndCopyingSpanHistoryAndScreen) {
  Feed(Lines(1, 30) + "on screen \x82");
  OpenTextView();
  TextView* view = Win().TextViewControl();
  const int w = CellWidth(St()), h = CellHeight(St());
  const QPoint origin = view->pos();
  // A drag from the second row's third character to the fourth row's fifth.
  Pointer(Form1.get(), QEvent::MouseButtonPress, origin + QPoint(2 * w + 1, h + 1), Qt::LeftButton);
  Drag(origin + QPoint(4 * w + 1, 3 * h + 1));
  Pointer(Form1.get(), QEvent::MouseButtonRelease, origin + QPoint(4 * w + 1, 3 * h + 1), Qt::LeftButton);
  QApplication::clipboard()->clear();
  Type(Qt::Key_C, Qt::ControlModifier);
  const QString dragged = QApplication::clipboard()->text();
  EXPECT_EQ(dragged, Win().TextViewControl()->Line(1).mid(2) + "\n" + view->Line(2) + "\n" + view->Line(3).left(4));
  EXPECT_TRUE(dragged.startsWith("ne 9")) << dragged.left(20).toStdString();
  // A double click takes the word.
  Pointer(Form1.get(), QEvent::MouseButtonDblClick, origin + QPoint(1, 23 * h + 1), Qt::LeftButton);
  EXPECT_EQ(view->SelectedText(), "on");
  // The keys: into the history, from its sixth row to the end.
  Type(Qt::Key_H, Qt::ControlModifier);
  Type(Qt::Key_Home, Qt::ControlModifier);
  for (int i = 0; i < 5; ++i) Type(Qt::Key_Down);
  Type(Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
  QApplication::clipboard()->clear();
  Type(Qt::Key_C, Qt::ControlModifier);
  const QString copied = QApplication::clipboard()->text();
  EXPECT_TRUE(copied.startsWith("line 6")) << copied.left(20).toStdString();
  EXPECT_TRUE(copied.contains(QString::fromUtf8("on screen é"))) << "code page 437 text";
  EXPECT_EQ(copied.count('\n'), 7 + 24 - 5 - 1) << "from the history's sixth row to the screen's last";
  EXPECT_TRUE(Form1->TextViewOpen()) << "Ctrl+C is no key that closes the view";
  Type(Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(view->SelectedText().size(), copied.size() - 1) << "Shift and an arrow change the selection";
  // Select all, and the view's own menu copies as well.
  Type(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(view->SelectedText(), view->Text());
  QMenu* menu = view->ContextMenu();
  emit menu->aboutToShow();
  QAction* copy = nullptr;
  for (QAction* a : menu->actions())
    if (a->text().contains("Copy")) copy = a;
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->isEnabled());
  QApplication::clipboard()->clear();
  copy->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), view->Text());
}

// Ctrl+F searches the history too, from the screen's rows: a match there brings the history into
// the view; one on the screen leaves the view as it was.
TEST_F(Scrollback, FindLocatesTextInTheHistoryAndItsKeysStayInTheBar) {
  Feed("Needle in the history\r\n" + Lines(2, 60) + "needle on the screen");
  OpenTextView();
  Type(Qt::Key_F, Qt::ControlModifier);
  FindBar* bar = Win().TextViewFindBar();
  ASSERT_FALSE(bar->isHidden());
  ASSERT_TRUE(bar->Edit->hasFocus());
  bar->Edit->setText("needle");
  auto send = [&](Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods), release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(bar->Edit, &press);
    QApplication::sendEvent(bar->Edit, &release);
  };
  TextView* view = Win().TextViewControl();
  auto found = [&] { return view->Caret().Row; };
  send(Qt::Key_Return);  // from the caret on the screen's first row: the screen's line first
  EXPECT_EQ(found(), 23);
  EXPECT_FALSE(view->WithHistory()) << "a match on the screen shows no history";
  EXPECT_TRUE(Form1->TextViewOpen()) << "Enter in the find bar does not close the view";
  send(Qt::Key_Return);  // round the end into the history, case ignored
  EXPECT_TRUE(view->WithHistory());
  EXPECT_EQ(found(), 0);
  EXPECT_EQ(view->SelectedText(), "Needle");
  EXPECT_EQ(view->TopRow(), 0) << "the match is in sight";
  send(Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(found(), 60);
  bar->MatchCase->setChecked(true);
  EXPECT_TRUE(bar->Find(false));
  EXPECT_EQ(found(), 60) << "only the screen's line matches with its case";
  bar->Edit->setText("Needle");
  EXPECT_TRUE(bar->Find(false));
  EXPECT_EQ(found(), 0);
  bar->Edit->setText("nowhere");
  EXPECT_FALSE(bar->Find(false));
  EXPECT_EQ(found(), 0) << "no match leaves the selection where it was";
  EXPECT_EQ(view->SelectedText(), "Needle");
  send(Qt::Key_Escape);
  EXPECT_TRUE(bar->isHidden());
  EXPECT_TRUE(Form1->TextViewOpen()) << "Esc in the find bar closes the bar only";
  EXPECT_TRUE(view->hasFocus());
  Type(Qt::Key_Escape);
  EXPECT_FALSE(Form1->TextViewOpen());
  OpenTextView();
  EXPECT_TRUE(bar->isHidden()) << "a new text view opens without the bar";
  // Without history nothing is found off the screen, and the view keeps its rows.
  Form1->SetHistoryLimit(0);
  Type(Qt::Key_Escape);
  OpenTextView();
  Type(Qt::Key_F, Qt::ControlModifier);
  bar->Edit->setText("Needle");
  EXPECT_FALSE(bar->Find(false));
  EXPECT_FALSE(view->WithHistory());
  EXPECT_EQ(view->Text().split('\n').size(), 24);
}

TEST_F(Scrollback, AltHOpensAndClosesTheKeyMapAndSendsNothing) {
  GoOnline();
  EXPECT_FALSE(Form1->KeyMapOpen());
  Type(Qt::Key_H, Qt::AltModifier);
  ASSERT_TRUE(Form1->KeyMapOpen());
  EXPECT_EQ(QApplication::activeWindow() == Win().KeyMapWindow(), false) << "the keyboard stays with the terminal";
  const QString text = Win().KeyMapText();
  for (const char* expected : {"Alt+H", "Alt+Z", "Ctrl+F", "Wheel", "SCROLL x1 y1 x2 y2 dx dy", "README"})
    EXPECT_TRUE(text.contains(expected)) << expected;
  Type(Qt::Key_A, Qt::NoModifier, "a");
  EXPECT_EQ(Serial.Written, "a") << "keys typed in the terminal still go to the board";
  Type(Qt::Key_H, Qt::AltModifier);
  EXPECT_FALSE(Form1->KeyMapOpen());
  Type(Qt::Key_H, Qt::AltModifier);
  ASSERT_TRUE(Form1->KeyMapOpen());
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(Win().KeyMapControl(), &press);
  QApplication::sendEvent(Win().KeyMapControl(), &release);
  EXPECT_FALSE(Form1->KeyMapOpen()) << "Esc in it closes it";
  EXPECT_EQ(Serial.Written, "a");
  // Alt+H in the key map closes it there, and its release never reaches the terminal.
  Type(Qt::Key_H, Qt::AltModifier);
  QKeyEvent altH(QEvent::KeyRelease, Qt::Key_H, Qt::AltModifier);
  QApplication::sendEvent(Win().KeyMapControl(), &altH);
  EXPECT_FALSE(Form1->KeyMapOpen());
  EXPECT_EQ(Serial.Written, "a");
}

// Every Alt command the window carries out is listed, and the key map lists no other.
TEST_F(Scrollback, TheKeyMapListsTheAltCommandsThatExist) {
  int count = 0;
  const KeyMapLine* lines = KeyMapLines(&count);
  std::string listed;
  for (int i = 0; i < count; ++i)
    if (lines[i].Keys && std::string(lines[i].Keys).rfind("Alt+", 0) == 0) listed += std::string(lines[i].Keys) + ";";
  EXPECT_EQ(listed,
            "Alt+0;Alt+1, Alt+2, Alt+3;Alt+B;Alt+C;Alt+D;Alt+H;Alt+P;Alt+R;Alt+S;Alt+U;Alt+V;Alt+W;Alt+X;Alt+Y;Alt+Z;");
}

}  // namespace
}  // namespace quorvel::test
