// SPDX-License-Identifier: MIT
// Qt stand-ins for the clipboard, the upload pacer's timer and the desktop's bell.
#pragma once

#include <QTimer>
#include <functional>
#include <string>

#include "platform/clipboard.h"
#include "platform/pacer_timer.h"

namespace quorvel {

// The system clipboard's text, as the code page 437 bytes typing it would send (Utf8ToCp437Text).
class QtClipboard final : public Clipboard {
 public:
  bool HasText() override;
  std::string Text() override;
};

// The desktop's bell (QApplication::beep), callable from any thread: it rings on the GUI thread.
// The bell's fallback where no tone can play.
std::function<void()> DesktopBell();

// Timer4 as the pacer sees it. QTimer restarts on every setInterval, so an unchanged value is
// not passed on: that would delay the next tick.
class QtPacerTimer final : public PacerTimer {
 public:
  explicit QtPacerTimer(QTimer& timer) : timer_(timer) {}
  void SetInterval(int32_t ms) override {
    if (ms != timer_.interval()) timer_.setInterval(ms);
  }

 private:
  QTimer& timer_;
};

}  // namespace quorvel
