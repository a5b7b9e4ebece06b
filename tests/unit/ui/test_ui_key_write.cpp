// SPDX-License-Identifier: MIT
// When a typed key is written: after its event has been handled, so that a failed write's
// message box never opens inside a key handler.
#include "support/ui_fixture.h"

namespace quorvel::test {
namespace {

class KeyWrite : public UiTest {
 protected:
  // The window's key event alone, without the event loop's turn that follows it.
  void Deliver(QEvent::Type type, Qt::Key key, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent event(type, key, mods, text);
    QApplication::sendEvent(Form1.get(), &event);
  }
};

// Each of the three handlers' paths: a character event carrying several characters (an input
// method's text), a cursor key's press, a function key's release.
TEST_F(KeyWrite, AFailedWriteIsReportedAfterTheKeyEventAndItsBytesStayQueued) {
  struct Case {
    QEvent::Type type;
    Qt::Key key;
    QString text;
    std::string bytes;
  } cases[] = {
      {QEvent::KeyPress, Qt::Key_A, "abc", "abc"},
      {QEvent::KeyPress, Qt::Key_Left, "", "\x1b[D"},
      {QEvent::KeyRelease, Qt::Key_F5, "", "\x1b[15~"},
  };
  for (const Case& c : cases) {
    Serial.Fail.clear();
    Dialogs.Messages.clear();
    GoOnline();
    Serial.Fail["WriteFile"] = true;
    bool inKeyEvent = true;
    int boxesInKeyEvent = 0;
    // A nested message loop runs the pump's tick: it finds the port closed.
    Dialogs.DuringModal = [&] {
      boxesInKeyEvent += inKeyEvent ? 1 : 0;
      Win().Tick(Timer::Pump);
    };
    Deliver(c.type, c.key, c.text);
    inKeyEvent = false;
    EXPECT_TRUE(Dialogs.Messages.empty()) << c.bytes;
    EXPECT_TRUE(St().Online);
    EXPECT_EQ(St().TxQueue, c.bytes) << "every character of the event queued, none shown locally";
    AfterKeyEvent();
    EXPECT_EQ(boxesInKeyEvent, 0);
    EXPECT_EQ(Dialogs.Messages,
              std::vector<std::string>{"Serial I/O error: WriteFile failed\r(5)  Input/output error"});
    EXPECT_FALSE(St().Online);
    EXPECT_EQ(St().TxQueue, c.bytes) << "kept until the next connect discards it";
    EXPECT_EQ(Row(1), std::string(80, ' ')) << c.bytes;
    Dialogs.DuringModal = nullptr;
  }
}

// Keys that arrive before the event loop's turn go out together, in the order typed.
TEST_F(KeyWrite, KeysOfOneLoopTurnGoOutInOneWriteInOrder) {
  GoOnline();
  Serial.Writes.clear();
  Deliver(QEvent::KeyPress, Qt::Key_A, "a");
  Deliver(QEvent::KeyPress, Qt::Key_Up);
  Deliver(QEvent::KeyPress, Qt::Key_B, "b");
  EXPECT_TRUE(Serial.Writes.empty());
  AfterKeyEvent();
  EXPECT_EQ(Serial.Writes, std::vector<std::string>{"a\x1b[Ab"});
  EXPECT_TRUE(St().TxQueue.empty());
}

// Alt+R asks for a file in a modal dialog: after the key event, not inside it.
TEST_F(KeyWrite, AltRsFileDialogOpensAfterTheKeyEvent) {
  bool inKeyEvent = true;
  int dialogsInKeyEvent = 0;
  Dialogs.DuringModal = [&] { dialogsInKeyEvent += inKeyEvent ? 1 : 0; };
  Dialogs.Files.push_back(std::nullopt);
  Deliver(QEvent::KeyPress, Qt::Key_R, {}, Qt::AltModifier);
  Deliver(QEvent::KeyRelease, Qt::Key_R, {}, Qt::AltModifier);
  inKeyEvent = false;
  EXPECT_TRUE(Dialogs.FileKinds.empty());
  AfterKeyEvent();
  EXPECT_EQ(Dialogs.FileKinds, std::vector<FileDialogKind>{FileDialogKind::SaveRecording});
  EXPECT_EQ(dialogsInKeyEvent, 0);
  EXPECT_FALSE(Form1->Recording()) << "cancelled";
}

}  // namespace
}  // namespace quorvel::test
