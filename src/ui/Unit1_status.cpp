// SPDX-License-Identifier: MIT
// TForm1's status line: the 50 ms refresh, the 500 ms blink and the pointer position.
#include <QLabel>
#include <QMouseEvent>
#include <QTextEdit>
#include <algorithm>
#include <cstdio>

#include "serial/serial_port.h"
#include "transfer/recording.h"
#include "ui/Unit1.h"
#include "ui/layer_view.h"
#include "ui/replay.h"
#include "ui/speed_button.h"

namespace quorvel {
namespace {

const QColor Aqua(0x00, 0xFF, 0xFF);
const QColor Red(0xFF, 0x00, 0x00);
const QColor Lime(0x00, 0xFF, 0x00);

template <typename... Args>
QString Format(const char* format, Args... args) {
  char text[32];
  std::snprintf(text, sizeof text, format, args...);
  return QString::fromLatin1(text);
}

// A label sizes itself to its text; the text only changes when the value does.
void Show(QLabel* label, const QString& text) {
  if (label->text() == text) return;
  label->setText(text);
  label->resize(label->fontMetrics().horizontalAdvance(text), label->height());
}

void SetVisible(QWidget* w, bool visible) {
  if (w->isHidden() == visible) w->setVisible(visible);
}

// One look at the palette: finding it asks which window is active.
void SetBackgroundColour(QWidget* w, const QColor& colour) {
  QPalette p = w->palette();
  if (p.color(QPalette::Window) == colour) return;
  p.setColor(QPalette::Window, colour);
  w->setPalette(p);
}

}  // namespace

std::string ElapsedText(int64_t t) {
  t = std::clamp<int64_t>(t, 0, 4294967295LL);
  char s[16];
  std::snprintf(s, sizeof s, "%.10lld", static_cast<long long>(t));
  // Characters are counted from 1 in the description of the format: s[5] is the sixth.
  if (t < 1000) return std::string(s + 7, 3) + "ms";
  if (t < StillRunningMs) return std::string(s + 5, 2) + "." + s[7] + "s";
  return ">1min";
}

void TForm1::Timer1Timer() {
  st_.BlinkPhase = !st_.BlinkPhase;
  // Hidden only while the view is back in the history; the blink lights it and puts it out.
  Cursor->SetLit(st_.BlinkPhase || st_.CursorTouched);
  st_.CursorTouched = false;
  SetBackgroundColour(Label7, st_.BlinkPhase ? Red : Lime);
  // A resting status line is looked at with every other blink: once a second.
  if (StatusResting() && st_.BlinkPhase) Timer2Timer();
}

void TForm1::Timer2Timer() {
  Show(Label1, Format("%.2X", st_.LastChar));
  Show(Label2, Format("row=%.2d", st_.CurRow));
  Show(Label3, Format("col=%.2d", st_.CurCol));
  Show(Label4, Format("key=%.2X", st_.LastKey));
  Show(Label5, QString::fromStdString(ElapsedText(ElapsedSince(st_, st_.LastRxTick))));
  SetVisible(Label5, st_.Online);
  Show(Label6, QString::fromStdString(ElapsedText(ElapsedSince(st_, st_.LastKeyTick))));
  SetVisible(Label7, st_.Online);
  SetVisible(Label8, st_.Logging && !AwaitingPort());
  const int64_t toGo = std::clamp<int64_t>(int64_t{st_.UploadSize} - st_.UploadPos, 0, 999999);
  Show(Label9, Format("[%.6lld]", static_cast<long long>(toGo)));
  SetBackgroundColour(Label9, ElapsedSince(st_, st_.LastPassTick) <= 500 ? Aqua : palette().color(QPalette::Window));
  SetVisible(Label9, st_.UploadPos != 0);
  Show(Label10, Format("(%d,%d)", st_.MouseX, st_.MouseY));
  SetVisible(Label10, !AwaitingPort());
  ShowConnecting();
  ShowSessionStatus();
  ShowPortNote();
  statusShown_ = CurrentStatusInputs();
  statusLooked_ = true;
}

// Everything the refresh shows but the times, which NextStatusMs follows.
TForm1::StatusInputs TForm1::CurrentStatusInputs() const {
  StatusInputs in;
  in.LastChar = st_.LastChar;
  in.LastKey = st_.LastKey;
  in.Row = st_.CurRow;
  in.Col = st_.CurCol;
  in.MouseX = st_.MouseX;
  in.MouseY = st_.MouseY;
  in.ToGo = st_.UploadSize - st_.UploadPos;
  in.Online = st_.Online;
  in.Logging = st_.Logging;
  in.Uploading = st_.UploadPos != 0;
  in.Awaiting = AwaitingPort();
  in.KeyOverAMinute = ElapsedSince(st_, st_.LastKeyTick) >= StillRunningMs;
  in.DataOverAMinute = ElapsedSince(st_, st_.LastRxTick) >= StillRunningMs;
  in.Connecting = OpeningUnderWay(st_);
  in.Recording = recorder_ != nullptr;
  in.RecordNoted = !recordNote_.empty() || (recorder_ && !recorder_->Fault().empty());
  in.Replaying = replay_ != nullptr;
  if (replay_) {
    in.ReplayPaused = replay_->Paused();
    in.ReplayEnded = replay_->Ended();
    in.ReplaySecond = replay_->PositionMicros() / 1000000;
  }
  return in;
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
