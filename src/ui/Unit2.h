// SPDX-License-Identifier: MIT
// The command window Form2: one read-only list, RichEdit1, of the escape sequences and graphics
// commands received, with their verdicts.
#pragma once

#include <QWidget>
#include <memory>

#include "platform/command_view.h"

class QPlainTextEdit;

namespace quorvel {

// Where a window of size own goes beside the main window's frame main on the screen's free area:
// to its right, else its left, else below, else above, the first where it fits whole, aligned with
// main's nearer edge; else the screen's bottom right corner.
QPoint BesidePosition(const QRect& main, const QSize& own, const QRect& screen);

class TForm2 final : public QWidget {
 public:
  static constexpr int ClientWidth = 241;
  static constexpr int ClientHeight = 129;

  TForm2();
  ~TForm2() override;

  QPlainTextEdit* RichEdit1;

  // RichEdit1 as the command list writes to it.
  CommandView& View() { return *view_; }
  // Shows in RichEdit1 at once what the list holds (it otherwise follows within a frame).
  void FlushList();
  // Before the first show: puts the window beside the main window where the screen has room, so
  // that it covers neither the status line nor the screen when nothing else places it.
  void PlaceBeside(const QWidget& main);
  // After the main window has changed size: beside it again, unless the user has moved this
  // window since it was put there.
  void FollowMain(const QWidget& main);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<CommandView> view_;
  bool placed_ = false;
  QPoint placedAt_;  // where it was last put beside the main window
};

}  // namespace quorvel
