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

#include "engine/text_screen.h"
#include "support/ui_fixture.h"
#include "surface/cp437.h"
#include "ui/key_map.h"
#include "ui/text_view_find.h"

namespace quorvel::test {
namespace {

class Scrollback : public UiTest {
 protected:
  // A wheel event at the middle of the screen, routed by the window as a real one.
  void Wheel(QPoint angle, Qt::KeyboardModifiers mods = Qt::NoModifier, QPoint pixels = {}) {
    const QPoint at = Form1->Image1->geometry().center();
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
    const int before = Form1->Image1->RenderCount();
    Serial.Incoming = {bytes, ""};
    Form1->Timer3Timer();
    const QDeadlineTimer deadline(5000);
    while (Form1->Image1->RenderCount() == before && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_NE(Form1->Image1->RenderCount(), before);
  }
  QString Marker() const { return Form1->ScrollMarker->isHidden() ? QString() : Form1->ScrollMarker->text(); }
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
    EXPECT_EQ(Form1->Cursor->isHidden(), s.back > 0) << "the cursor mark belongs to the live screen";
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
  Form1->FormMouseDown(Qt::RightButton);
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
  Form1->SpeedButton1Click();
  ASSERT_FALSE(St().Online);
  Notches(1);
  Type(Qt::Key_B, Qt::NoModifier, "b");
  EXPECT_FALSE(Form1->ScrolledBack());
  EXPECT_FALSE(Form1->Cursor->isHidden());
}

// The view shows the rows as the screen showed them, and new data moves neither the picture nor
// the view while the live screen takes it in.
TEST_F(Scrollback, NewDataDoesNotMoveAScrolledBackView) {
  GoOnline();
  Receive(Lines(1, 23) + "\x1b[1;44mlast row, bold on blue\x1b[0m");
  Form1->Image1->RenderNow();
  const QImage before = Form1->Image1->Composite().copy();
  Receive("\r\n" + Lines(25, 47) + "\x10LINE 0 0 639 287\r\n");  // 24 rows leave: the old screen
  Notches(8);
  ASSERT_EQ(Form1->BackView().RowsBack(), 24);
  EXPECT_EQ(Form1->Image1->Shown(), before) << "the old screen, cell for cell, without the overlay";
  Receive(Lines(48, 97));
  EXPECT_EQ(Form1->Image1->Shown(), before);
  EXPECT_EQ(Form1->BackView().RowsBack(), 74);
  EXPECT_EQ(Form1->BackView().NewRows(), 50u);
  EXPECT_TRUE(Marker().contains("74") && Marker().contains("50")) << Marker().toStdString();
  EXPECT_EQ(Row(23).substr(0, 7), "line 97") << "the live screen went on";
  EXPECT_TRUE(Form1->Cursor->isHidden());
  Form1->Timer1Timer();
  Form1->Timer1Timer();
  EXPECT_TRUE(Form1->Cursor->isHidden()) << "the blink does not show it either";
  Notches(-100);
  EXPECT_FALSE(Form1->ScrolledBack());
  EXPECT_EQ(&Form1->Image1->Shown(), &Form1->Image1->Composite());
  EXPECT_FALSE(Form1->Cursor->isHidden());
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
  Form1->Image1->RenderNow();
  Notches(1);
  EXPECT_EQ(Form1->Image1->Shown().size(), QSize(80 * 12, 24 * 18));
  EXPECT_EQ(Form1->BackView().ShownRow(0)[0].Ch, 'l');
}

// The text view opens with the screen's rows over the screen, as without history, and the history
// above them.
TEST_F(Scrollback, TheTextViewHoldsTheHistoryAboveTheScreenRowsOverTheScreen) {
  Feed(Lines(1, 200));
  for (int i = 0; i < 80 * 22; ++i) DrawCell(St(), i % 80 + 1, i / 80 + 1, static_cast<uint8_t>(i % 256));
  Form1->Image1->RenderNow();
  const QImage screen = Form1->Image1->Composite();
  Form1->SpeedButton3Click();
  ASSERT_TRUE(Form1->TextViewOpen());
  const QStringList lines = Form1->Memo1->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 177 + 24);
  EXPECT_EQ(lines[0].trimmed(), "line 1");
  EXPECT_EQ(lines[176].trimmed(), "line 177");
  Form1->Memo1->setCursorWidth(0);
  QImage view(Form1->Memo1->size(), QImage::Format_RGB32);
  Form1->Memo1->render(&view);
  ASSERT_EQ(view.size(), screen.size());
  int differing = 0;
  for (int y = 0; y < view.height(); ++y)
    for (int x = 0; x < view.width(); ++x)
      differing += (qGray(screen.pixel(x, y)) >= 128) != (qGray(view.pixel(x, y)) < 128);
  EXPECT_EQ(differing, 0) << "ink of the text view against ink of the screen";
  EXPECT_EQ(Form1->Memo1->textCursor().blockNumber(), 177) << "the caret on the screen's first row";
  // Scrolling the view up shows the history.
  Form1->Memo1->verticalScrollBar()->setValue(0);
  const QTextBlock top = Form1->Memo1->cursorForPosition(QPoint(1, 1)).block();
  EXPECT_EQ(top.text().trimmed(), "line 1");
}

// With the history full the view still opens on the screen's rows, laid out to the last line.
TEST_F(Scrollback, AFullHistoryStillOpensOnTheScreensRows) {
  std::string lines;
  for (int i = 1; i <= ScrollHistory::DefaultLimit + 30; ++i) lines += std::to_string(i) + "\r\n";
  Feed(lines);
  ASSERT_EQ(Form1->History().Size(), ScrollHistory::DefaultLimit);
  Form1->SpeedButton3Click();
  const QTextBlock top = Form1->Memo1->cursorForPosition(QPoint(1, 1)).block();
  EXPECT_EQ(top.blockNumber(), ScrollHistory::DefaultLimit);
  EXPECT_EQ(top.text().trimmed(), QString::number(ScrollHistory::DefaultLimit + 30 - 22));
  EXPECT_EQ(Form1->Memo1->document()->firstBlock().text().trimmed(), "8");
}

TEST_F(Scrollback, CopyingSpansHistoryAndScreen) {
  Feed(Lines(1, 30) + "on screen \x82");
  Form1->SpeedButton3Click();
  QTextCursor c(Form1->Memo1->document()->findBlockByNumber(5));
  c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  Form1->Memo1->setTextCursor(c);
  QApplication::clipboard()->clear();
  Type(Qt::Key_C, Qt::ControlModifier);
  const QString copied = QApplication::clipboard()->text();
  EXPECT_TRUE(copied.startsWith("line 6")) << copied.left(20).toStdString();
  EXPECT_TRUE(copied.contains(QString::fromUtf8("on screen é"))) << "code page 437 text";
  EXPECT_TRUE(Form1->TextViewOpen()) << "Ctrl+C is no key that closes the view";
  // The view's own menu copies as well.
  std::unique_ptr<QMenu> menu(Form1->Memo1->createStandardContextMenu());
  bool copyAction = false;
  for (QAction* a : menu->actions()) copyAction |= a->isEnabled() && a->text().contains("Copy");
  EXPECT_TRUE(copyAction);
}

TEST_F(Scrollback, FindLocatesTextInTheHistoryAndItsKeysStayInTheBar) {
  Feed("Needle in the history\r\n" + Lines(2, 60) + "needle on the screen");
  Form1->SpeedButton3Click();
  Type(Qt::Key_F, Qt::ControlModifier);
  FindBar* bar = Form1->TextViewFind;
  ASSERT_FALSE(bar->isHidden());
  ASSERT_TRUE(bar->Edit->hasFocus());
  bar->Edit->setText("needle");
  auto send = [&](Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods), release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(bar->Edit, &press);
    QApplication::sendEvent(bar->Edit, &release);
  };
  auto found = [&] { return Form1->Memo1->textCursor().blockNumber(); };
  send(Qt::Key_Return);  // from the caret on the screen's first row: the screen's line first
  EXPECT_EQ(found(), 37 + 23);
  EXPECT_TRUE(Form1->TextViewOpen()) << "Enter in the find bar does not close the view";
  send(Qt::Key_Return);  // round the end into the history, case ignored
  EXPECT_EQ(found(), 0);
  EXPECT_EQ(Form1->Memo1->textCursor().selectedText(), "Needle");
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
  send(Qt::Key_Escape);
  EXPECT_TRUE(bar->isHidden());
  EXPECT_TRUE(Form1->TextViewOpen()) << "Esc in the find bar closes the bar only";
  EXPECT_TRUE(Form1->Memo1->hasFocus());
  Type(Qt::Key_Escape);
  EXPECT_FALSE(Form1->TextViewOpen());
  Form1->SpeedButton3Click();
  EXPECT_TRUE(bar->isHidden()) << "a new text view opens without the bar";
}

TEST_F(Scrollback, AltHOpensAndClosesTheKeyMapAndSendsNothing) {
  GoOnline();
  EXPECT_FALSE(Form1->KeyMapOpen());
  Type(Qt::Key_H, Qt::AltModifier);
  ASSERT_TRUE(Form1->KeyMapOpen());
  EXPECT_EQ(QApplication::activeWindow() == Form1->KeyMap, false) << "the keyboard stays with the terminal";
  const QString text = Form1->KeyMap->Text->toPlainText();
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
  QApplication::sendEvent(Form1->KeyMap->Text, &press);
  QApplication::sendEvent(Form1->KeyMap->Text, &release);
  EXPECT_FALSE(Form1->KeyMapOpen()) << "Esc in it closes it";
  EXPECT_EQ(Serial.Written, "a");
  // Alt+H in the key map closes it there, and its release never reaches the terminal.
  Type(Qt::Key_H, Qt::AltModifier);
  QKeyEvent altH(QEvent::KeyRelease, Qt::Key_H, Qt::AltModifier);
  QApplication::sendEvent(Form1->KeyMap->Text, &altH);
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
  EXPECT_EQ(listed, "Alt+0;Alt+1, Alt+2, Alt+3;Alt+B;Alt+C;Alt+H;Alt+R;Alt+S;Alt+X;Alt+Z;");
}

}  // namespace
}  // namespace quorvel::test
