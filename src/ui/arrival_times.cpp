// SPDX-License-Identifier: MIT
// ArrivalTimes and RowTimeTip.
#include "ui/arrival_times.h"

#include <QDateTime>
#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

namespace quorvel {

// Turns millisecond ticks into local wall-clock text and answers tooltip events with the arrival
// time of the screen row under the pointer. Every conversion goes through one stored pair of wall
// time and tick, so a later change of the system clock does not shift the results. The signed
// 32-bit difference reaches about 24.8 days to either side of that pair and holds across a wrap of
// the counter.
int64_t ArrivalTimes::WallMs(uint32_t tick) {
  if (!anchor_) anchor_ = Pair{QDateTime::currentMSecsSinceEpoch(), GetTickCount(st_)};
  // Signed: a row may have arrived before the anchor was taken.
  return anchor_->WallMs + static_cast<int32_t>(tick - anchor_->Tick);
}

QString ArrivalTimes::TimeOfDay(uint32_t tick) {
  return QDateTime::fromMSecsSinceEpoch(WallMs(tick)).toString(QStringLiteral("HH:mm:ss.zzz"));
}

std::string ArrivalTimes::LogStamp() {
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(WallMs(GetTickCount(st_)));
  return at.toString(QStringLiteral("[yyyy-MM-dd HH:mm:ss.zzz] ")).toStdString();
}

RowTimeTip::RowTimeTip(QWidget* host, QWidget* screen, const CellStore& store, ArrivalTimes& times,
                       std::function<bool()> live)
    : QObject(host), host_(host), screen_(screen), live_(std::move(live)), store_(store), times_(times) {
  host->installEventFilter(this);
}

QString RowTimeTip::TextFor(int row) const {
  if (row < 1 || row > CellStore::Rows) return {};
  const std::optional<uint32_t> tick = store_.RowTick(row);
  if (!tick) return {};
  QString text = QStringLiteral("arrived %1").arg(times_.TimeOfDay(*tick));
  // Rows without a time are skipped, so the gap is measured from the nearest row above that has
  // one.
  for (int above = row - 1; above >= 1; --above)
    if (const std::optional<uint32_t> before = store_.RowTick(above)) {
      // The unsigned difference stays right across a tick wrap; 1005 ms reads "1.005 s".
      const uint32_t ms = *tick - *before;
      text += QStringLiteral(", %1.%2 s after the line above").arg(ms / 1000).arg(ms % 1000, 3, 10, QLatin1Char('0'));
      break;
    }
  return text;
}

bool RowTimeTip::eventFilter(QObject* watched, QEvent* event) {
  if (!enabled_ || watched != host_ || event->type() != QEvent::ToolTip) return false;
  const auto* help = static_cast<QHelpEvent*>(event);
  const QPoint at = screen_->mapFrom(host_, help->pos());
  if (!screen_->rect().contains(at) || (live_ && !live_())) return false;
  // With 24 rows in 480 pixels, y 19 gives row 1 and y 479 gives row 24.
  const int row = at.y() * CellStore::Rows / std::max(screen_->height(), 1) + 1;
  const QString text = TextFor(row);
  if (text.isEmpty()) QToolTip::hideText();
  else QToolTip::showText(help->globalPos(), text, screen_);
  return true;
}

}  // namespace quorvel
