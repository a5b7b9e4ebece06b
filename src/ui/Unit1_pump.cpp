// SPDX-License-Identifier: MIT
// TForm1's receive pump, port watch and upload pacer: what runs when, and the frame it shows.
#include <QLabel>
#include <QSocketNotifier>
#include <algorithm>
#include <utility>

#include "platform/receive_divert.h"
#include "platform/serial_api.h"
#include "serial/receive_pump.h"
#include "serial/serial_port.h"
#include "transfer/upload.h"
#include "ui/Unit1.h"
#include "ui/layer_view.h"
#include "ui/line_tools.h"
#include "ui/replay.h"

namespace quorvel {
namespace {

// The pump rests only after a second without data or a key, and only while it has no work.
constexpr int RestAfterQuietTicks = 200;

}  // namespace

// A port operation runs with the watch off: should it close the port, no poll ever sees the
// stale descriptor, and a nested message loop cannot start a second read through the watch.
// FollowState puts the watch back once no operation is under way.
void TForm1::OnPort(const std::function<void()>& work) {
  ++portWork_;
  if (portWatch_) portWatch_->setEnabled(false);
  struct Done {
    int& Work;
    ~Done() { --Work; }
  } done{portWork_};
  work();
}

void TForm1::Timer3Timer() {
  bool received = false;
  OnPort([&] { received = PumpTick(st_, Image1->StepBudgetMs(ReadBudgetMs)); });
  quietTicks_ = received ? 0 : quietTicks_ + 1;
}

// A key's bytes go out at once, behind whatever was queued before them.
void TForm1::FlushNow() {
  Image1->AwaitEcho();
  OnPort([this] { FlushTx(st_); });
  quietTicks_ = 0;
}

// One flush for every key queued before the event loop next turns, run once the key event has
// been handled.
void TForm1::FlushAfterKey() {
  if (std::exchange(keyFlushPosted_, true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        keyFlushPosted_ = false;
        FlushNow();
      },
      Qt::QueuedConnection);
}

void TForm1::Timer4Timer() {
  OnPort([this] { PacerTick(st_); });
}

// Bytes are waiting: the same read step as the tick's, at once. The tick follows as the
// fallback and for whatever the bytes asked to send.
void TForm1::PortReadable() {
  if (portWork_ > 0) return;
  bool received = false;
  OnPort([&] { received = ReadStep(st_, Image1->StepBudgetMs(ReadBudgetMs)); });
  if (received) quietTicks_ = 0;
}

// Watches the open port's descriptor; none while offline or where the port has none (the tick
// then keeps reading).
void TForm1::SyncPortWatch() {
  const int fd = st_.Online && st_.Serial ? st_.Serial->PollDescriptor(st_.PortHandle) : -1;
  if (portWatch_ && (portWatch_->socket() != fd || closed_)) {
    portWatch_->setEnabled(false);
    portWatch_->deleteLater();
    portWatch_ = nullptr;
  }
  if (portWork_ > 0 || closed_) return;
  if (!portWatch_ && fd >= 0) {
    portWatch_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    QObject::connect(portWatch_, &QSocketNotifier::activated, this, [this] { PortReadable(); });
  }
  // A transfer's relay with no room leaves the bytes in the port; its own watches wake it.
  if (portWatch_) portWatch_->setEnabled(st_.RxDivert == nullptr || st_.RxDivert->Wants());
}

// The mark goes with the frame that draws the text under it; with no text to draw it moves now.
void TForm1::ShowChanges() {
  if (Image1->HasChanges()) Image1->RequestFrame();
  else PlaceCursorMark();
}

// In the pending-wrap column the mark stays where it was.
void TForm1::PlaceCursorMark() {
  if (st_.CurCol < 1 || st_.CurCol > ScreenCols || st_.CurRow < 1 || st_.CurRow > ScreenRows) return;
  const QPoint cell(Image1->x() + CellWidth(st_) * (st_.CurCol - 1), Image1->y() + CellHeight(st_) * (st_.CurRow - 1));
  if (Cursor->pos() != cell) Cursor->move(cell);
}

// The refresh looks within 50 ms of a change to what it shows, and otherwise when the times next
// change it; a look after any other event never puts it off. Resting, the blink looks in once a
// second (a wake-up it makes anyway).
void TForm1::ScheduleStatus() {
  const bool refreshed = std::exchange(statusLooked_, false);
  const int interval = status_->Changed() ? StatusLine::Interval : status_->NextLookMs();
  // It rests only once it has shown every time as ">1min".
  if (interval == StatusLine::Rests) {
    if (refreshed) Timer2->stop();
    return;
  }
  if (Timer2->isActive()) {
    if (Timer2->interval() == interval) return;
    if (!refreshed && Timer2->remainingTime() <= interval) return;
  }
  Timer2->start(interval);
}

bool TForm1::StatusResting() const { return !Timer2->isActive(); }

namespace {

void RunWhile(QTimer* timer, bool run) {
  if (timer->isActive() == run) return;
  if (run) timer->start();
  else timer->stop();
}

}  // namespace

// The one place that decides what runs, from the state alone: run by the event loop before it
// waits (and as it wakes, for a loop that polls without waiting), so after every event the
// handlers saw, nested loops included. Handlers change the state and never start or stop
// anything themselves.
void TForm1::FollowState() {
  if (lineTools_) lineTools_->Follow();
  SyncPortWatch();
  connection_->FollowConnect();
  if (closed_) {
    for (QTimer* t : {Timer1, Timer2, Timer3, Timer4, replayTimer_}) t->stop();
    return;
  }
  ShowChanges();
  RunWhile(Timer1, true);
  RunWhile(Timer3, PumpHasWork(st_) || quietTicks_ < RestAfterQuietTicks);
  RunWhile(Timer4, st_.UploadPos != 0);
  ScheduleStatus();
  // The replay's timer waits for its next record; paused, ended or online it waits for nothing.
  if (!session_->ReplayDue()) replayTimer_->stop();
  else if (!replayTimer_->isActive()) replayTimer_->start(std::max(session_->ReplayWaitMs(), 0));
}

}  // namespace quorvel
