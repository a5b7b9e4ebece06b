// SPDX-License-Identifier: MIT
// A recording shows what the window showed: one begun with Alt+R in the middle of a session, with
// local echo and new-line mode on (ticked in the settings window), played back into a new window
// that has neither.
#include <QCheckBox>
#include <QTemporaryDir>

#include "support/ui_fixture.h"
#include "ui/replay.h"
#include "ui/settings_window.h"

namespace quorvel::test {
namespace {

struct Screen {
  std::vector<Cell> Cells;
  int CurCol = 0, CurRow = 0;
  QImage Overlay;
  QImage Text;
};

class RecordScreen : public UiTest {
 protected:
  Screen Shown() {
    Screen s;
    for (int row = 1; row <= ScreenRows; ++row)
      for (int col = 1; col <= ScreenCols; ++col) s.Cells.push_back(St().Screen.At(col, row));
    s.CurCol = St().CurCol;
    s.CurRow = St().CurRow;
    s.Overlay = St().GfxCanvas->Bitmap().copy();
    s.Text = Rendered().copy();
    return s;
  }
  void Receive(const std::string& bytes) {
    Serial.Incoming = {bytes, ""};
    Win().Tick(Timer::Pump);
  }
  void TypeText(const std::string& text) {
    for (const char ch : text) {
      const QString t(QChar::fromLatin1(ch));
      Type(ch == '\r' ? Qt::Key_Return : static_cast<Qt::Key>(QChar::fromLatin1(ch).toUpper().unicode()),
           Qt::NoModifier, t);
    }
  }
  void ExpectSame(const Screen& live, const Screen& replayed) {
    int cells = 0;
    for (size_t i = 0; i < live.Cells.size(); ++i) cells += !(live.Cells[i] == replayed.Cells[i]);
    EXPECT_EQ(cells, 0) << "cells differ";
    EXPECT_EQ(live.CurCol, replayed.CurCol);
    EXPECT_EQ(live.CurRow, replayed.CurRow);
    EXPECT_TRUE(live.Overlay == replayed.Overlay) << "overlay pixels differ";
    EXPECT_TRUE(live.Text == replayed.Text) << "text pixels differ";
  }
  QTemporaryDir dir_;
};

TEST_F(RecordScreen, AltRInTheMiddleWithLocalEchoReplaysToTheSameScreen) {
  const std::string path = dir_.filePath("middle.ttyrec").toStdString();
  // Local echo and new-line mode, ticked as the user ticks them.
  Type(Qt::Key_S, Qt::AltModifier);
  ASSERT_NE(Win().SettingsWindowShown(), nullptr);
  ASSERT_TRUE(Win().SettingsWindowShown()->isVisible());
  Win().SettingsWindowShown()->LocalEcho->click();
  Win().SettingsWindowShown()->NewlineMode->click();
  Win().SettingsWindowShown()->close();
  Form1->activateWindow();
  GoOnline();
  // A session well under way before the recording: colours, a region, a drawing, a wrap pending.
  Receive("\x1b[2J\x1b[1;33mREADY\x1b[0m\r\n\x1b[3;20r\x10INK 0,255,0,2\r\n\x10LINE 10,10,300,200\r\n");
  Receive("\x1b[44m\x1b[5;1H" + std::string(80, '=') + "\x1b[0m");
  Receive("\x1b[20;1H> ");
  Dialogs.Files.push_back(path);
  Type(Qt::Key_R, Qt::AltModifier);
  ASSERT_TRUE(Form1->Recording());
  TypeText("print 1\r");
  Receive(" 1\r\n\x1b[32mREADY\nlone\n> ");
  TypeText("ab\b\tc");
  Receive(
      "\x10"
      "DRAWTO 600,20\r\n\x1b"
      "D\x1b"
      "DX");
  const Screen live = Shown();
  Type(Qt::Key_R, Qt::AltModifier);
  ASSERT_FALSE(Form1->Recording());
  EXPECT_EQ(Row(18).substr(0, 9), "> print 1") << "the echo is on the screen";

  Open();
  ASSERT_EQ(Form1->StartReplay(path, 0), "");
  for (int i = 0; i < 5 && !Form1->Replay()->Ended(); ++i) Form1->ReplayTick();
  ASSERT_TRUE(Form1->Replay()->Ended());
  EXPECT_EQ(Form1->Replay()->Fault(), "");
  ExpectSame(live, Shown());
}

// Typing with the port closed shows the characters too; a recording running then keeps them.
TEST_F(RecordScreen, TypedWhileOfflineIsRecordedAsShown) {
  const std::string path = dir_.filePath("offline.ttyrec").toStdString();
  TypeText("before");
  Dialogs.Files.push_back(path);
  Type(Qt::Key_R, Qt::AltModifier);
  ASSERT_TRUE(Form1->Recording());
  TypeText(" after\r");
  const Screen live = Shown();
  Type(Qt::Key_R, Qt::AltModifier);
  Open();
  ASSERT_EQ(Form1->StartReplay(path, 0), "");
  for (int i = 0; i < 5 && !Form1->Replay()->Ended(); ++i) Form1->ReplayTick();
  EXPECT_EQ(Row(1).substr(0, 12), "before after");
  ExpectSame(live, Shown());
}

// Alt+C clears the overlay without a byte from the port; the recording clears it too.
TEST_F(RecordScreen, AltCClearsTheRecordedOverlayToo) {
  const std::string path = dir_.filePath("clear.ttyrec").toStdString();
  GoOnline();
  Dialogs.Files.push_back(path);
  Type(Qt::Key_R, Qt::AltModifier);
  ASSERT_TRUE(Form1->Recording());
  Receive("\x10INK 0,255,0,5\r\n\x10LINE 0,0,300,200\r\nA");
  Type(Qt::Key_C, Qt::AltModifier);
  Receive("\nB\x10PLOT 9,9\r\n");
  const Screen live = Shown();
  Type(Qt::Key_R, Qt::AltModifier);
  EXPECT_EQ(St().GfxCanvas->Bitmap().pixel(100, 66) & 0xFFFFFFu, 0u) << "Alt+C cleared the line";
  Open();
  ASSERT_EQ(Form1->StartReplay(path, 0), "");
  for (int i = 0; i < 5 && !Form1->Replay()->Ended(); ++i) Form1->ReplayTick();
  ExpectSame(live, Shown());
}

}  // namespace
}  // namespace quorvel::test
