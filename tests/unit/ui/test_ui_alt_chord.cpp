// SPDX-License-Identifier: MIT
// Alt commands typed as a chord, in every order in which a keyboard (or xdotool) lets the keys
// go: the key events as the X server reports them, each release carrying the modifiers held
// just before it.
#include <QPlainTextEdit>
#include <cstring>
#include <vector>

#include "engine/command_list.h"
#include "support/ui_fixture.h"

namespace quorvel::test {
namespace {

using AltChord = UiTest;

int Separators(TForm2& form) {
  form.FlushList();
  const QStringList lines = form.RichEdit1->toPlainText().split('\n');
  return static_cast<int>(lines.count(QString::fromLatin1(SeparatorLine)));
}

// One key event of a chord: which key, pressed or let go, and what X reports as held with it.
struct Step {
  Qt::Key Key;
  bool Down;
  Qt::KeyboardModifiers Held;
  const char* Text;
};

constexpr Qt::KeyboardModifiers None = Qt::NoModifier;
constexpr Qt::KeyboardModifiers Alt = Qt::AltModifier;

TEST_F(AltChord, TheCommandRunsWhenTheKeyWentDownWithAltOrCameUpWithIt) {
  struct Case {
    const char* Name;
    std::vector<Step> Steps;
    bool Command;
    const char* Typed;  // what reaches the screen (offline: shown locally)
  } cases[] = {
      {"held over the key",
       {{Qt::Key_Alt, true, Alt, ""},
        {Qt::Key_0, true, Alt, "0"},
        {Qt::Key_0, false, Alt, "0"},
        {Qt::Key_Alt, false, Alt, ""}},
       true,
       ""},
      // xdotool key alt+0 lets the keys go in the order it pressed them; so does a quick hand.
      {"Alt let go first",
       {{Qt::Key_Alt, true, Alt, ""},
        {Qt::Key_0, true, Alt, "0"},
        {Qt::Key_Alt, false, None, ""},
        {Qt::Key_0, false, None, "0"}},
       true,
       ""},
      // Alt only at the release: the command, as the key-release handler has always done.
      {"Alt came after the key",
       {{Qt::Key_0, true, None, "0"},
        {Qt::Key_Alt, true, Alt, ""},
        {Qt::Key_0, false, Alt, "0"},
        {Qt::Key_Alt, false, Alt, ""}},
       true,
       "0"},
      // Alt neither at the press nor at the release: a typed 0.
      {"Alt held between",
       {{Qt::Key_0, true, None, "0"},
        {Qt::Key_Alt, true, Alt, ""},
        {Qt::Key_Alt, false, Alt, ""},
        {Qt::Key_0, false, None, "0"}},
       false,
       "0"},
      {"no Alt", {{Qt::Key_0, true, None, "0"}, {Qt::Key_0, false, None, "0"}}, false, "0"},
  };
  for (const Case& c : cases) {
    Open();
    const int before = Separators(Form2);
    for (const Step& s : c.Steps) {
      if (s.Down) Press(s.Key, s.Held, QString::fromLatin1(s.Text));
      else Release(s.Key, s.Held, QString::fromLatin1(s.Text));
    }
    EXPECT_EQ(Separators(Form2) - before, c.Command ? 1 : 0) << c.Name;
    EXPECT_EQ(Row(1).substr(0, 2), std::string(c.Typed) + std::string(2 - std::strlen(c.Typed), ' ')) << c.Name;
  }
}

// A chord counts once: the same key again without Alt is a plain key.
TEST_F(AltChord, TheNextPressOfTheKeyIsPlainAgain) {
  Press(Qt::Key_Alt, Alt);
  Press(Qt::Key_0, Alt, "0");
  Release(Qt::Key_Alt, None);
  Release(Qt::Key_0, None, "0");
  ASSERT_EQ(Separators(Form2), 1);
  Type(Qt::Key_0, None, "0");
  EXPECT_EQ(Separators(Form2), 1);
  EXPECT_EQ(Row(1).substr(0, 2), "0 ");
}

// What a chord of other keys does is unchanged by the order of release: Alt+F5 looks for a command and sends its
// bytes, Shift+Alt+3 sets 14 points and sends nothing, Alt+Delete is DEL.
TEST_F(AltChord, LettingAltGoFirstChangesNothingElseAKeySends) {
  GoOnline();
  struct Case {
    Qt::Key Key;
    Qt::KeyboardModifiers Mods;
    const char* Text;
    std::string Bytes;
  } cases[] = {
      {Qt::Key_F5, None, "", "\x1b[15~"},
      {Qt::Key_NumberSign, Qt::ShiftModifier, "#", ""},
      {Qt::Key_Delete, None, "\x7f", "\x7f"},
      {Qt::Key_X, None, "x", ""},
  };
  for (const Case& c : cases) {
    Serial.Written.clear();
    Press(Qt::Key_Alt, Alt | c.Mods);
    Press(c.Key, Alt | c.Mods, QString::fromLatin1(c.Text));
    Release(Qt::Key_Alt, c.Mods);
    Release(c.Key, c.Mods, QString::fromLatin1(c.Text));
    EXPECT_EQ(Serial.Written, c.Bytes) << c.Key;
  }
  EXPECT_EQ(St().Screen.FontPoints(), 14);
}

}  // namespace
}  // namespace quorvel::test
