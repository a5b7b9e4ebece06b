// SPDX-License-Identifier: MIT
// The text view's find bar: Ctrl+F opens it over the text view's top right corner; Enter finds
// the next match, Shift+Enter the previous one, Esc closes it. Case is ignored unless asked for.
// The history is searched too: a match there brings the history into the view.
#pragma once

#include <QFrame>

class QCheckBox;
class QLineEdit;
class QToolButton;

namespace quorvel {

class TextView;

class FindBar final : public QFrame {
 public:
  explicit FindBar(TextView& view);

  QLineEdit* Edit = nullptr;
  QToolButton* Previous = nullptr;
  QToolButton* Next = nullptr;
  QCheckBox* MatchCase = nullptr;

  // Shows the bar with its text selected and the keyboard in it.
  void Open();
  // Hides it and gives the keyboard back to the text view.
  void Close();
  // Selects the next (or previous) match from the text view's selection, going round the end;
  // false when the text holds none.
  bool Find(bool backward);

 protected:
  // Every key typed in the bar stays there: Enter and Esc act on the bar, never on the text view.
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TextView& view_;
};

}  // namespace quorvel
