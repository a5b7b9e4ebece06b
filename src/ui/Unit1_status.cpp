// SPDX-License-Identifier: MIT
// TForm1's status line handlers, the 50 ms refresh and the 500 ms blink (shown by StatusLine),
// and the pointer position.
#include <QLabel>
#include <QMouseEvent>
#include <QTextEdit>
#include <algorithm>
#include <cstdio>

#include "serial/serial_port.h"
#include "transfer/recording.h"
#include "ui/Unit1.h"
#include "ui/layer_view.h"
#include "ui/line_tools.h"
#include "ui/replay.h"
#include "ui/speed_button.h"

namespace quorvel {
void TForm1::Timer1Timer() {
  st_.BlinkPhase = !st_.BlinkPhase;
  // Hidden only while the view is back in the history; the blink lights it and puts it out.
  Cursor->SetLit(st_.BlinkPhase || st_.CursorTouched);
  st_.CursorTouched = false;
  status_->Blink(st_.BlinkPhase);
  if (lineTools_) lineTools_->Look();
  // A resting status line is looked at with every other blink: once a second.
  if (StatusResting() && st_.BlinkPhase) Timer2Timer();
}

void TForm1::Timer2Timer() {
  session_->FollowUp();
  status_->Refresh();
  statusLooked_ = true;
}

void TForm1::FormMouseMove(QWidget* sender, int x, int y) {
  const bool buttonInPanel = sender && sender->parentWidget() == Panel1 && qobject_cast<QPushButton*>(sender);
  const bool ownChild = sender && sender != this && !buttonInPanel &&
                        (sender == Memo1 || sender == Panel1 || qobject_cast<QLabel*>(sender));
  if (buttonInPanel) {
    st_.MouseX = x + Panel1->x() + sender->x();
    st_.MouseY = y + Panel1->y() + sender->y();
  } else if (ownChild) {
    st_.MouseX = x + sender->x();
    st_.MouseY = y + sender->y();
  } else {
    st_.MouseX = x;
    st_.MouseY = y;
  }
}

void TForm1::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  FormMouseMove(this, p.x(), p.y());
}

}  // namespace quorvel
