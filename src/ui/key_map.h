// SPDX-License-Identifier: MIT
// The key map: a window of its own, opened and closed by Alt+H, listing what the keys, the
// panel's buttons and the mouse do, and the graphics commands a board can send.
#pragma once

#include <QWidget>

class QTextBrowser;

namespace quorvel {

// One line of the key map; a line with no keys is the heading of the lines after it.
struct KeyMapLine {
  const char* Keys;
  const char* Does;
};

// The lines, in the order shown (tests check them against the key tables).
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
