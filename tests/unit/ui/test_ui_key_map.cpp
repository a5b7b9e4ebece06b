// SPDX-License-Identifier: MIT
// The key map against what the Alt keys do when typed: every Alt command it lists does something
// a user can see, and every digit or letter it does not list does nothing at all.
#include <QPlainTextEdit>
#include <QTextBrowser>
#include <set>
#include <string>
#include <vector>

#include "graphics/overlay_canvas.h"
#include "support/ui_fixture.h"
#include "ui/key_map.h"

namespace quorvel::test {
namespace {

// The digits and letters the key map lists with Alt.
std::set<char> ListedAltKeys() {
  int count = 0;
  const KeyMapLine* lines = KeyMapLines(&count);
  std::set<char> keys;
  for (int i = 0; i < count; ++i) {
    if (lines[i].Keys == nullptr) continue;
    const std::string text = lines[i].Keys;
    for (size_t at = text.find("Alt+"); at != std::string::npos; at = text.find("Alt+", at + 1))
      if (at + 4 < text.size()) keys.insert(text[at + 4]);
  }
  return keys;
}

// Everything an Alt command could change that a user or the board would notice.
struct Seen {
  std::string Written;
  std::vector<std::string> SerialCalls;
  int Breaks;
  int32_t BreakTimer;  // a break asked for, which the pump's next tick starts
  std::string Rows{};
  QImage Overlay;
  int FontPoints;
  QSize WindowSize;
  std::set<std::string> Windows{};  // the visible top-level windows
  QString CommandWindow{};
  size_t Dialogs;
  UserSettings Settings;
  // Online, logging, uploading, recording, scrolled back, the panel and the text view open.
  std::vector<bool> Modes{};

  bool operator==(const Seen&) const = default;
};

// The names of what differs between two looks, for the failure's message.
std::string Differences(const Seen& a, const Seen& b) {
  std::string d;
  const auto note = [&](bool same, const char* name) {
    if (!same) d += std::string(d.empty() ? "" : ", ") + name;
  };
  note(a.Written == b.Written, "bytes written");
  note(a.SerialCalls == b.SerialCalls, "port calls");
  note(a.Breaks == b.Breaks && a.BreakTimer == b.BreakTimer, "break");
  note(a.Rows == b.Rows, "screen rows");
  note(a.Overlay == b.Overlay, "overlay");
  note(a.FontPoints == b.FontPoints && a.WindowSize == b.WindowSize, "font or window size");
  note(a.Windows == b.Windows, "windows shown");
  note(a.CommandWindow == b.CommandWindow, "command window");
  note(a.Dialogs == b.Dialogs, "dialogs");
  note(a.Settings == b.Settings, "settings");
  note(a.Modes == b.Modes, "modes");
  return d;
}

class KeyMapTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    GoOnline();
    Feed("some text\r\n\x10INK 255 255 255 3\r\x10LINE 0 0 200 100\r");
  }

  Seen Look() {
    // The pump's reads run on its own ticks, whenever a key was typed or not.
    std::vector<std::string> calls;
    for (const std::string& call : Serial.Calls)
      if (call != "ReadFile") calls.push_back(call);
    Seen seen{.Written = Serial.Written,
              .SerialCalls = calls,
              .Breaks = Serial.Breaks,
              .BreakTimer = St().BreakTimer,
              .Overlay = St().GfxCanvas->Bitmap(),
              .FontPoints = St().Screen.FontPoints(),
              .WindowSize = Form1->size(),
              .Dialogs = Dialogs.FileKinds.size() + Dialogs.Prompts.size() + Dialogs.Messages.size(),
              .Settings = Form1->Settings(),
              .Modes = {St().Online, St().Logging, St().UploadPos != 0, Form1->Recording(), Form1->ScrolledBack(),
                        Form1->PanelOpen(), Form1->TextViewOpen()}};
    for (int row = 1; row <= 24; ++row) seen.Rows += Row(row) + "\n";
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible())
        seen.Windows.insert(w->metaObject()->className() + std::string(":") + w->objectName().toStdString());
    Form2.FlushList();
    seen.CommandWindow = Form2.RichEdit1->toPlainText();
    return seen;
  }

  void TypeAlt(char key) {
    Type(static_cast<Qt::Key>(key), Qt::AltModifier);
    QCoreApplication::processEvents();
  }
};

TEST_F(KeyMapTest, AnAltKeyTheKeyMapDoesNotListDoesNothing) {
  const std::set<char> listed = ListedAltKeys();
  ASSERT_FALSE(listed.empty());
  std::string keys = "0123456789";
  for (char c = 'A'; c <= 'Z'; ++c) keys += c;
  for (char key : keys) {
    if (listed.count(key)) continue;
    const Seen before = Look();
    TypeAlt(key);
    const Seen after = Look();
    EXPECT_TRUE(after == before) << "Alt+" << key
                                 << " does something the key map does not list: " << Differences(before, after);
  }
}

// The other half, and the proof that the look above sees a command run: each listed command
// changes something (Alt+Z cancels what runs, and nothing runs here; its own tests have one).
TEST_F(KeyMapTest, EveryAltCommandTheKeyMapListsDoesSomething) {
  for (char key : ListedAltKeys()) {
    if (key == 'Z') continue;
    SetUp();
    const Seen before = Look();
    TypeAlt(key);
    EXPECT_FALSE(Look() == before) << "Alt+" << key << " is listed and changes nothing";
  }
}

TEST_F(KeyMapTest, TheWindowShowsTheAltCommandsOfTheTable) {
  Type(Qt::Key_H, Qt::AltModifier);
  ASSERT_TRUE(Form1->KeyMapOpen());
  const QString text = Win().KeyMapText();
  for (const AltCommand& command : AltCommands()) {
    EXPECT_TRUE(text.contains(QStringLiteral("Alt+") + QChar(command.Key))) << command.Does;
    EXPECT_TRUE(text.contains(QString::fromUtf8(command.Does))) << command.Does;
  }
  EXPECT_TRUE(text.contains("Alt+1, Alt+2, Alt+3")) << "commands that share a text share a line";
}

// What one key typed sends to the board.
class SentKeys : public KeyMapTest {
 protected:
  std::string Sends(int key, Qt::KeyboardModifiers mods) {
    const size_t before = Serial.Written.size();
    Type(static_cast<Qt::Key>(key), mods);
    return Serial.Written.substr(before);
  }
};

std::string Named(int key, Qt::KeyboardModifiers mods) {
  return QKeySequence(static_cast<int>(mods) | key).toString().toStdString();
}

// Each key the key map says goes to the board sends, typed, the bytes its line lists.
TEST_F(SentKeys, EachKeySentToTheBoardSendsWhatTheKeyMapSays) {
  Type(Qt::Key_H, Qt::AltModifier);
  const QString text = Win().KeyMapText();
  Type(Qt::Key_H, Qt::AltModifier);
  size_t keys = 0;
  for (const SentKeyLine& line : SentKeyLines()) {
    EXPECT_TRUE(text.contains(QString::fromUtf8(line.Keys))) << line.Keys;
    for (const SentKey& k : line.Sends) {
      EXPECT_EQ(Sends(k.QtKey, k.Modifiers), k.Bytes) << Named(k.QtKey, k.Modifiers) << " on the line " << line.Keys;
      ++keys;
    }
  }
  EXPECT_GE(keys, 60u);
}

// The other way round: a key outside the typed characters that sends anything is on a line, with
// those bytes (a key added to the window's send tables without a key-map line fails here). A
// modifier the line does not name sends what the key sends alone (Shift+Up is Up).
TEST_F(SentKeys, EveryKeyThatSendsIsOnTheKeyMap) {
  std::vector<std::pair<int, Qt::KeyboardModifiers>> tried;
  for (int key = Qt::Key_Escape; key <= Qt::Key_Launch0; ++key)
    for (Qt::KeyboardModifiers mods : {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier})
      tried.push_back({key, mods});
  for (int key = Qt::Key_Space; key <= Qt::Key_AsciiTilde; ++key) tried.push_back({key, Qt::ControlModifier});
  for (const auto& [key, mods] : tried) {
    const std::string sent = Sends(key, mods);
    if (sent.empty()) continue;
    const SentKey* listed = nullptr;
    for (const SentKeyLine& line : SentKeyLines())
      for (const SentKey& k : line.Sends)
        if (k.QtKey == key && (k.Modifiers == mods || (!listed && k.Modifiers == Qt::NoModifier))) listed = &k;
    ASSERT_NE(listed, nullptr) << Named(key, mods) << " sends " << ::testing::PrintToString(sent)
                               << " and the key map does not list it";
    EXPECT_EQ(sent, listed->Bytes) << Named(key, mods);
  }
}

}  // namespace
}  // namespace quorvel::test
