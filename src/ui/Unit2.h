// The command window Form2: one read-only list, RichEdit1, of the escape sequences and graphics
// commands received, with their verdicts.
#pragma once

#include <QWidget>
#include <memory>

#include "platform/command_view.h"

class QPlainTextEdit;

namespace quorvel {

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

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<CommandView> view_;
};

}  // namespace quorvel
