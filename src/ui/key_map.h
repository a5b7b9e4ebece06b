// SPDX-License-Identifier: MIT
// The key map: a window of its own, opened and closed by Alt+H, listing what the keys, the
// panel's buttons and the mouse do, and the graphics commands a board can send.
#pragma once

#include <QWidget>
#include <cstdint>
#include <span>

class QTextBrowser;

namespace quorvel {

class TForm1;

// One line of the key map; a line with no keys is the heading of the lines after it.
struct KeyMapLine {
  const char* Keys;
  const char* Does;
};

// An Alt command: its key (a digit or a letter, acted on when it comes up with Alt), the key
// map's text for it and what it does. Commands in a row with the same text share a line.
struct AltCommand {
  uint16_t Key;
  const char* Does;
  void (*Run)(TForm1& form);
};

// The table the window dispatches Alt commands on (Unit1_keys.cpp), in the key map's order: the
// key map's lines for them are made from it, so no command goes without one.
std::span<const AltCommand> AltCommands();

// A key that sends to the board, as the key map lists it: the key and modifiers pressed, and the
// bytes that go out (Enter as it sends by default).
struct SentKey {
  int QtKey;
  Qt::KeyboardModifiers Modifiers;
  const char* Bytes;
};

// A line of the keys sent to the board: the keys' names, the keys, and what follows the bytes.
// The line's bytes are made from its keys' (the same bytes once), as first..last for a range.
struct SentKeyLine {
  const char* Keys;
  std::span<const SentKey> Sends;
  const char* Note;  // or null
  bool Range;
};

// The table the key map's lines of keys sent to the board are made from; its tests type each key
// and compare what goes out.
std::span<const SentKeyLine> SentKeyLines();

// The lines, in the order shown: the Alt commands' lines, then the keys sent, then the rest.
const KeyMapLine* KeyMapLines(int* count);

class KeyMapWindow final : public QWidget {
 public:
  explicit KeyMapWindow(QWidget* main);

  QTextBrowser* Text = nullptr;
  // Shows it beside the main window, without taking the keyboard from it, or hides it.
  void Toggle();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  QWidget* main_;
  bool placed_ = false;
};

}  // namespace quorvel
