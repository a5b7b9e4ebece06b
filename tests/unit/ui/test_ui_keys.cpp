// SPDX-License-Identifier: MIT
// Keys typed in the main window: the translation of Qt key events and the three handlers' tables.
#include <QPlainTextEdit>
#include <QTextEdit>

#include "engine/command_list.h"
#include "support/ui_fixture.h"
#include "transfer/upload.h"
#include "ui/key_translate.h"

namespace quorvel::test {
namespace {

using Keys = UiTest;

const std::string Esc = "\x1b";

TEST_F(Keys, OfflineTypingIsShownLocally) {
  Type(Qt::Key_A, Qt::ShiftModifier, "A");
  Type(Qt::Key_B, Qt::ShiftModifier, "B");
  Type(Qt::Key_Return);
  // Return typed offline moves to column 1 and stays in row 1, as the row check below shows: it
  // acts as a carriage return without a line feed.
  EXPECT_EQ(Row(1).substr(0, 3), "AB ");
  EXPECT_EQ(St().CurCol, 1);
  EXPECT_EQ(St().LastKey, 0x0D);
  EXPECT_TRUE(Serial.Written.empty());
  // Cursor and function keys do nothing visible.
  Type(Qt::Key_Up);
  Type(Qt::Key_F5);
  EXPECT_EQ(St().CurRow, 1);
  EXPECT_EQ(Row(1).substr(0, 3), "AB ");
}

TEST_F(Keys, OnlineTypingGoesToThePeerOnly) {
  GoOnline();
  Type(Qt::Key_A, Qt::ShiftModifier, "A");
  Type(Qt::Key_B, Qt::ShiftModifier, "B");
  Type(Qt::Key_Return);
  EXPECT_EQ(Serial.Written, "AB\r");
  // Nothing is echoed locally while online; a typed character shows when the peer sends it back.
  EXPECT_EQ(Row(1), std::string(80, ' '));
  Win().Tick(Timer::Pump);
  // A later pump tick must not send again what the key events have already written.
  EXPECT_EQ(Serial.Written, "AB\r");
}

TEST_F(Keys, CharactersOfTheKeyPressHandler) {
  GoOnline();
  // Ctrl with a letter is worked out from the key, not the text: Ctrl+Z gives 0x1A although its
  // text is "z", and Ctrl+C gives 0x03 with no text at all. Other characters come from the text,
  // converted to code page 437.
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    QString text;
    std::string bytes;
  } cases[] = {
      {Qt::Key_A, Qt::NoModifier, "a", "a"},
      {Qt::Key_Backspace, Qt::NoModifier, "\b", "\b"},
      {Qt::Key_Escape, Qt::NoModifier, "\x1b", Esc},
      {Qt::Key_Tab, Qt::NoModifier, "\t", "\t"},
      {Qt::Key_Enter, Qt::KeypadModifier, "\r", "\r"},
      {Qt::Key_A, Qt::ControlModifier, "\x01", "\x01"},
      {Qt::Key_Z, Qt::ControlModifier, "z", "\x1a"},
      {Qt::Key_C, Qt::ControlModifier, "", "\x03"},
      {Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("é"), "\x82"},  // code page 437
      {Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("€"), "?"},    // not in it
      {Qt::Key_5, Qt::KeypadModifier, "5", "5"},
      {Qt::Key_Space, Qt::NoModifier, " ", " "},
      {Qt::Key_Delete, Qt::NoModifier, "\x7f", "\x7f"},  // on release only, see below
      {Qt::Key_Shift, Qt::ShiftModifier, "", ""},
  };
  for (const Case& c : cases) {
    Serial.Written.clear();
    // Press and release are both sent, so a key handled in both places would show its bytes twice.
    Type(c.key, c.mods, c.text);
    EXPECT_EQ(Serial.Written, c.bytes) << c.text.toStdString();
  }
}

TEST_F(Keys, CursorAndEditingKeysOnPressWithRepeat) {
  GoOnline();
  struct Case {
    Qt::Key key;
    std::string bytes;
  } cases[] = {
      {Qt::Key_PageUp, Esc + "[5~"}, {Qt::Key_PageDown, Esc + "[6~"}, {Qt::Key_End, Esc + "[4~"},
      {Qt::Key_Home, Esc + "[1~"},   {Qt::Key_Left, Esc + "[D"},      {Qt::Key_Up, Esc + "[A"},
      {Qt::Key_Right, Esc + "[C"},   {Qt::Key_Down, Esc + "[B"},      {Qt::Key_Insert, Esc + "[2~"},
  };
  for (const Case& c : cases) {
    Serial.Written.clear();
    Press(c.key);
    // The last argument marks an auto-repeat. One press and two repeats give the sequence three
    // times, so a held cursor key keeps moving.
    Press(c.key, Qt::NoModifier, {}, true);
    Press(c.key, Qt::NoModifier, {}, true);
    EXPECT_EQ(Serial.Written, c.bytes + c.bytes + c.bytes);
    Release(c.key);
    EXPECT_EQ(Serial.Written, c.bytes + c.bytes + c.bytes) << "nothing more on release";
  }
}

TEST_F(Keys, FunctionKeysOnRelease) {
  GoOnline();
  // The numbers are not consecutive: F5 is 15 but F6 is 17, and F10 is 21 but F11 is 23. The codes
  // therefore need a table and cannot be counted up from F1.
  const char* plain[] = {"[11~", "[12~", "[13~", "[14~", "[15~", "[17~",
                         "[18~", "[19~", "[20~", "[21~", "[23~", "[24~"};
  // An empty entry is a combination that sends nothing: Shift with F1, F2, F11 or F12. F3 to F10
  // have codes of their own.
  const char* shifted[] = {"", "", "[25~", "[26~", "[28~", "[29~", "[31~", "[32~", "[33~", "[34~", "", ""};
  for (int i = 0; i < 12; ++i) {
    // Qt numbers its function keys consecutively, so the index gives the key.
    const auto key = static_cast<Qt::Key>(Qt::Key_F1 + i);
    Serial.Written.clear();
    Press(key);
    EXPECT_EQ(Serial.Written, "") << "F" << i + 1 << " pressed";
    Release(key);
    EXPECT_EQ(Serial.Written, Esc + plain[i]) << "F" << i + 1;
    Serial.Written.clear();
    Type(key, Qt::ShiftModifier);
    EXPECT_EQ(Serial.Written, *shifted[i] ? Esc + shifted[i] : "") << "Shift+F" << i + 1;
    Serial.Written.clear();
    Type(key, Qt::ControlModifier);
    // Ctrl makes no difference: the plain sequence is sent.
    EXPECT_EQ(Serial.Written, Esc + plain[i]) << "Ctrl+F" << i + 1;
  }
  // An Alt command does not stop the key's own bytes.
  Serial.Written.clear();
  Type(Qt::Key_F5, Qt::AltModifier);
  EXPECT_EQ(Serial.Written, Esc + "[15~");
}

TEST_F(Keys, DeleteSendsDelOnReleaseWhateverTheModifiers) {
  GoOnline();
  // The explicit type is needed because the braces must hold values of one type for the loop to
  // accept them.
  for (Qt::KeyboardModifiers mods :
       {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier),
        Qt::KeyboardModifiers(Qt::AltModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
    Serial.Written.clear();
    Press(Qt::Key_Delete, mods, "\x7f");
    // The press carries the text 0x7F as well. It must be ignored there, or the release would send
    // a second DEL.
    EXPECT_EQ(Serial.Written, "");
    Release(Qt::Key_Delete, mods, "\x7f");
    EXPECT_EQ(Serial.Written, "\x7f");
  }
}

TEST_F(Keys, F10GoesToThePeerAndEndsThere) {
  GoOnline();
  // The release handler is called directly with the virtual key code, without a Qt event. The
  // bytes are only queued by it, so AfterKeyEvent has to run before they can be checked.
  Form1->FormKeyUp(vk::F10, false, false);
  AfterKeyEvent();
  EXPECT_EQ(Serial.Written, Esc + "[21~");
}

TEST_F(Keys, AltWithLettersDigitsAndCursorKeysSendsNothing) {
  GoOnline();
  const uint8_t lastKey = St().LastKey;
  for (Qt::Key key : {Qt::Key_A, Qt::Key_Q, Qt::Key_7, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_Home}) {
    // A text is passed along on purpose: with Alt held it must neither be sent nor be remembered
    // as the last key.
    Type(key, Qt::AltModifier, "x");
    EXPECT_EQ(Serial.Written, "") << key;
  }
  EXPECT_EQ(St().LastKey, lastKey);
}

TEST_F(Keys, AltCommands) {
  GoOnline();
  // Alt+0: a separator, also while the command window is hidden.
  Type(Qt::Key_0, Qt::AltModifier);
  // The pending lines have to be flushed into the text box before it is read.
  Form2.FlushList();
  EXPECT_EQ(Form2.RichEdit1->toPlainText().toStdString(), SeparatorLine);
  // The separator is a line in the list but does not count as a command.
  EXPECT_EQ(St().CommandCount, 0);
  // Alt+B: a line break at the next pump tick.
  Type(Qt::Key_B, Qt::AltModifier);
  // Zero asks for a break that the pump has still to start; -1, as in the offline test below,
  // means that none is wanted.
  EXPECT_EQ(St().BreakTimer, 0);
  // Alt+C: the overlay only.
  Feed("hello\x10PLOT 100 100\r\n");
  // The point has to be there first, or the check after the command would pass on an overlay that
  // was empty from the start.
  ASSERT_NE(St().GfxCanvas->Bitmap().pixel(100, 100) & 0xFFFFFF, 0u);
  // Shift held as well does not turn Alt+C into something else.
  Type(Qt::Key_C, Qt::AltModifier | Qt::ShiftModifier);
  EXPECT_EQ(St().GfxCanvas->Bitmap().pixel(100, 100) & 0xFFFFFF, 0u);
  EXPECT_EQ(Row(1).substr(0, 5), "hello");
  // Alt+Z cancels an upload.
  StartUpload(St(), "10 PRINT\r");
  ASSERT_NE(St().UploadPos, 0);
  Type(Qt::Key_Z, Qt::AltModifier);
  EXPECT_EQ(St().UploadPos, 0);
  EXPECT_EQ(St().UploadSize, 0);
  EXPECT_EQ(St().UploadText, "");
  // None of the commands wrote a byte, and the upload was cancelled before a pump tick could send
  // its first character.
  EXPECT_EQ(Serial.Written, "");
}

TEST_F(Keys, AltBreakWhileOfflineDoesNothing) {
  Type(Qt::Key_B, Qt::AltModifier);
  EXPECT_EQ(St().BreakTimer, -1);
}

// Shift+Alt+3 arrives as the shifted symbol of the key; it is still the key 3.
TEST_F(Keys, ShiftAltDigitIsTheDigitsCommand) {
  GoOnline();
  Type(Qt::Key_NumberSign, Qt::AltModifier | Qt::ShiftModifier, "#");
  // 14 points is the size that Alt+3 sets. The checks below expect it unchanged, so a keypad digit
  // or a plain 1 taken for a command would show here.
  EXPECT_EQ(St().Screen.FontPoints(), 14);
  EXPECT_EQ(Serial.Written, "");
  // Keypad digits are no commands.
  Type(Qt::Key_2, Qt::AltModifier | Qt::KeypadModifier, "2");
  EXPECT_EQ(St().Screen.FontPoints(), 14);
  // Nor is a digit without Alt: typing 1 is just a character.
  Type(Qt::Key_1, Qt::NoModifier, "1");
  EXPECT_EQ(St().Screen.FontPoints(), 14);
  EXPECT_EQ(Serial.Written, "1");
}

TEST_F(Keys, NothingIsSentWhileAnUploadRuns) {
  GoOnline();
  StartUpload(St(), "abc");
  // Moving the clock makes the stamp below a new value, which an old one cannot match by chance.
  Clock.Now += 100;
  Type(Qt::Key_X, Qt::NoModifier, "x");
  Type(Qt::Key_F1);
  Type(Qt::Key_Up);
  EXPECT_EQ(Serial.Written, "");
  // F1 and Up came after the x but leave it in place, since the last key is kept for characters
  // only.
  EXPECT_EQ(St().LastKey, 'x');
  EXPECT_EQ(St().LastKeyTick, Clock.Now);
  EXPECT_EQ(Row(1), std::string(80, ' '));
}

TEST_F(Keys, PendingUploadOfflineNeitherSendsNorShows) {
  StartUpload(St(), "abc");
  Type(Qt::Key_X, Qt::NoModifier, "x");
  // Typing offline is normally echoed. The pending upload alone suppresses that, while the key is
  // still remembered.
  EXPECT_EQ(Row(1), std::string(80, ' '));
  EXPECT_EQ(St().LastKey, 'x');
}

TEST_F(Keys, EveryKeyEventStampsTheKeyTick) {
  // The three differ in what they send: Shift nothing, F3 on release, Left on press. The stamp
  // does not depend on any of that.
  for (Qt::Key key : {Qt::Key_Shift, Qt::Key_F3, Qt::Key_Left}) {
    Clock.Now += 7;
    Type(key);
    EXPECT_EQ(St().LastKeyTick, Clock.Now);
  }
}

TEST_F(Keys, PanelOpenSwallowsKeysAndEnterOrEscClosesIt) {
  GoOnline();
  for (Qt::Key closer : {Qt::Key_Return, Qt::Key_Escape}) {
    Win().OpenPanel();
    const uint32_t tick = St().LastKeyTick;
    Clock.Now += 50;
    Type(Qt::Key_A, Qt::NoModifier, "a");
    Type(Qt::Key_F1);
    Type(Qt::Key_Down);
    EXPECT_TRUE(Form1->PanelOpen());
    // Still 0 in the second round too, so the Return that closed the panel in the first was
    // swallowed like the other keys and not recorded as 0x0D.
    EXPECT_EQ(St().LastKey, 0);
    EXPECT_EQ(St().LastKeyTick, tick);
    Type(closer);
    EXPECT_FALSE(Form1->PanelOpen());
    EXPECT_EQ(Serial.Written, "");
  }
}

TEST_F(Keys, TextViewTakesTheKeysUntilEnterOrEsc) {
  GoOnline();
  for (Qt::Key closer : {Qt::Key_Escape, Qt::Key_Return}) {
    Win().ClickEntry(Entry::TextView);
    ASSERT_TRUE(Form1->TextViewOpen());
    // Focus can be checked only when the window is active, which some platforms do not grant to a
    // test. The second half lets the check pass there.
    EXPECT_TRUE(Win().TextViewFocused() || !Form1->isActiveWindow());
    const uint32_t tick = St().LastKeyTick;
    Clock.Now += 50;
    Type(Qt::Key_A, Qt::NoModifier, "a");
    Type(Qt::Key_Tab, Qt::NoModifier, "\t");
    Type(Qt::Key_Right);
    EXPECT_TRUE(Form1->TextViewOpen());
    // One line for each screen row. A typed character that got in as a new line would change the
    // number.
    EXPECT_EQ(Win().TextViewText().split('\n').size(), 24) << "read-only";
    Type(closer);
    EXPECT_FALSE(Form1->TextViewOpen());
    // The view consumes the closing key as well, so not even that one moves the stamp.
    EXPECT_EQ(St().LastKeyTick, tick);
    EXPECT_EQ(Serial.Written, "");
  }
}

TEST_F(Keys, TabIsACharacterNeverAFocusMove) {
  GoOnline();
  Form1->activateWindow();
  Form1->setFocus();
  QWidget* before = QApplication::focusWidget();
  Type(Qt::Key_Tab, Qt::NoModifier, "\t");
  // Shift+Tab reaches the window as Qt's Backtab key and sends the same tab character.
  Type(Qt::Key_Backtab, Qt::ShiftModifier, "\t");
  EXPECT_EQ(Serial.Written, "\t\t");
  EXPECT_EQ(QApplication::focusWidget(), before);
}

// A key as an X server reports it: Qt's key, the modifiers, the X key code and the text.
struct XKey {
  int key;
  Qt::KeyboardModifiers mods;
  // Names the place of the key on the keyboard, whatever letter the layout puts there.
  quint32 scan;
  // In UTF-8, and empty where the layout gives the key no text.
  const char* text;
};

void SendXKey(QWidget* to, const XKey& k) {
  const QString text = QString::fromUtf8(k.text);
  QKeyEvent press(QEvent::KeyPress, k.key, k.mods, k.scan, 0, 0, text);
  QKeyEvent release(QEvent::KeyRelease, k.key, k.mods, k.scan, 0, 0, text);
  QApplication::sendEvent(to, &press);
  // Key bytes are written by a call posted to the window, after the event. Delivering just the
  // posted calls after each event does what the event loop would do, without running timers or
  // other windows' events.
  QCoreApplication::sendPostedEvents(to, QEvent::MetaCall);
  QApplication::sendEvent(to, &release);
  QCoreApplication::sendPostedEvents(to, QEvent::MetaCall);
}

// Ctrl+letter by the key's place on non-Latin layouts; QWERTZ, AZERTY and AltGr characters as
// their layouts give them. Key codes are the X server's (evdev + 8).
TEST_F(Keys, CtrlLetterOnEveryLayout) {
  GoOnline();
  // A Latin letter counts by its own name: Ctrl+Z on the German layout is 0x1A although key code
  // 29 is Y on a US keyboard. A non-Latin letter counts by its place: code 54 is the C key, so the
  // Russian, Greek and Hebrew letters there give 0x03. Ctrl with ö or a comma is no letter and
  // sends nothing, and AltGr types the character.
  struct Case {
    const char* layout;
    XKey key;
    std::string bytes;
  } cases[] = {
      {"ru Ctrl+C", {0x421, Qt::ControlModifier, 54, ""}, "\x03"},
      {"ru Ctrl+U", {0x413, Qt::ControlModifier, 30, ""}, "\x15"},
      {"ru Ctrl+Shift+Z", {0x42F, Qt::ControlModifier | Qt::ShiftModifier, 52, ""}, "\x1a"},
      {"gr Ctrl+C", {0x3A8, Qt::ControlModifier, 54, ""}, "\x03"},
      {"il Ctrl+C", {0x5D1, Qt::ControlModifier, 54, ""}, "\x03"},
      {"ara Ctrl+D", {0x64A, Qt::ControlModifier, 40, ""}, "\x04"},
      {"ru plain", {0x421, Qt::NoModifier, 54, "с"}, "?"},
      {"de Ctrl+Z", {Qt::Key_Z, Qt::ControlModifier, 29, ""}, "\x1a"},
      {"de Ctrl+Y", {Qt::Key_Y, Qt::ControlModifier, 52, ""}, "\x19"},
      {"de AltGr+Q", {Qt::Key_At, Qt::GroupSwitchModifier, 24, "@"}, "@"},
      {"de AltGr+E", {0x20AC, Qt::GroupSwitchModifier, 26, "€"}, "?"},
      {"de ö", {Qt::Key_Odiaeresis, Qt::NoModifier, 47, "ö"}, "\x94"},
      {"de Ctrl+ö", {Qt::Key_Odiaeresis, Qt::ControlModifier, 47, ""}, ""},
      {"fr Ctrl+A", {Qt::Key_A, Qt::ControlModifier, 24, ""}, "\x01"},
      {"fr Ctrl+,", {Qt::Key_Comma, Qt::ControlModifier, 58, ""}, ""},
      {"fr AltGr+0", {Qt::Key_At, Qt::GroupSwitchModifier, 19, "@"}, "@"},
      {"fr é", {Qt::Key_Eacute, Qt::NoModifier, 11, "é"}, "\x82"},
  };
  for (const Case& c : cases) {
    Serial.Written.clear();
    SendXKey(Form1.get(), c.key);
    EXPECT_EQ(Serial.Written, c.bytes) << c.layout;
  }
}

TEST_F(Keys, AltCommandsOnANonLatinLayout) {
  GoOnline();
  Type(Qt::Key_B, Qt::AltModifier);  // the US layout's own
  const int breakAfterLatin = St().BreakTimer;
  // Put back to no break wanted, so that the Russian key has to ask for one itself to match the
  // Latin result.
  St().BreakTimer = -1;
  SendXKey(Form1.get(), {0x418, Qt::AltModifier, 56, ""});  // ru И, the B key
  EXPECT_EQ(St().BreakTimer, breakAfterLatin);
  Feed("\x10PLOT 100 100\r\n");
  ASSERT_NE(St().GfxCanvas->Bitmap().pixel(100, 100) & 0xFFFFFF, 0u);
  SendXKey(Form1.get(), {0x3A8, Qt::AltModifier, 54, ""});  // gr Ψ, the C key
  EXPECT_EQ(St().GfxCanvas->Bitmap().pixel(100, 100) & 0xFFFFFF, 0u);
  StartUpload(St(), "10 PRINT\r");
  SendXKey(Form1.get(), {0x42F, Qt::AltModifier, 52, ""});  // ru Я, the Z key
  // Cancelling by the key's place works as with the Latin Z, before any of the upload was sent.
  EXPECT_EQ(St().UploadPos, 0);
  EXPECT_EQ(Serial.Written, "");
}

TEST(KeyTranslation, VirtualKeyCodes) {
  // Without a key code, a shifted symbol is taken back to its US digit: @ gives 0x32, the 2, and
  // the closing parenthesis 0x30. With one, the place decides for keys that are not Latin letters:
  // the ampersand at code 10 is the 1. Keypad digits keep a range of their own, 3 being 0x63 and
  // not 0x33. Zero means no virtual key, as for a Greek letter at a code that is no letter's
  // place.
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    quint32 scan;
    uint16_t vk;
  } cases[] = {
      {Qt::Key_A, Qt::NoModifier, 0, 0x41},
      {Qt::Key_Z, Qt::ShiftModifier, 0, 0x5A},
      {Qt::Key_0, Qt::NoModifier, 0, 0x30},
      {Qt::Key_At, Qt::ShiftModifier, 0, 0x32},
      {Qt::Key_ParenRight, Qt::ShiftModifier, 0, 0x30},
      {Qt::Key_Ampersand, Qt::NoModifier, 10, 0x31},  // the key in the 1 position (AZERTY)
      {Qt::Key_3, Qt::KeypadModifier, 0, 0x63},
      {Qt::Key_F1, Qt::NoModifier, 0, 0x70},
      {Qt::Key_F12, Qt::NoModifier, 0, 0x7B},
      {Qt::Key_Delete, Qt::NoModifier, 0, 0x2E},
      {Qt::Key_Return, Qt::NoModifier, 0, 0x0D},
      {Qt::Key_Enter, Qt::KeypadModifier, 0, 0x0D},
      {Qt::Key_Escape, Qt::NoModifier, 0, 0x1B},
      {Qt::Key_PageUp, Qt::NoModifier, 0, 0x21},
      {Qt::Key_Insert, Qt::NoModifier, 0, 0x2D},
      {Qt::Key_Alt, Qt::AltModifier, 0, 0x12},
      {Qt::Key_Eacute, Qt::NoModifier, 0, 0},
      {0x421, Qt::NoModifier, 54, 0x43},
      {0x42B, Qt::ShiftModifier, 39, 0x53},  // ru
      {Qt::Key_Y, Qt::NoModifier, 52, 0x59},
      {Qt::Key_Q, Qt::NoModifier, 38, 0x51},  // de, fr
      {Qt::Key_Odiaeresis, Qt::NoModifier, 47, 0},
      {0x3A8, Qt::NoModifier, 100, 0},
  };
  // The key is printed in hexadecimal on failure, to match the way the table writes the non-Latin
  // ones.
  for (const Case& c : cases) EXPECT_EQ(VirtualKey(c.key, c.mods, c.scan), c.vk) << std::hex << c.key;
}

}  // namespace
}  // namespace quorvel::test
