// SPDX-License-Identifier: MIT
// The wall-clock time of a tick of the terminal's clock, and the features that show when the
// screen's rows arrived: the text view's time column, a screen row's time under the pointer
// (RowTimeTip) and the timestamped log's stamps.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/terminal_state.h"
#include "ui/user_settings.h"

class QWidget;

namespace quorvel {

// Ticks count milliseconds but name no time of day: the first question anchors them to the
// wall clock, and every later tick is read from that anchor, so that the times of lines keep
// the distances the clock measured between them.
class ArrivalTimes {
 public:
  explicit ArrivalTimes(const TerminalState& st) : st_(st) {}
  // The anchor, for a test; otherwise taken at the first question.
  void Anchor(int64_t wallMs, uint32_t tick) { anchor_ = {wallMs, tick}; }
  int64_t WallMs(uint32_t tick);
  // "14:03:07.123", local time.
  QString TimeOfDay(uint32_t tick);
  // "[2027-01-03 14:03:07.123] ", the timestamped log's start of a line, for now.
  std::string LogStamp();

 private:
  struct Pair {
    int64_t WallMs;
    uint32_t Tick;
  };
  const TerminalState& st_;
  std::optional<Pair> anchor_;
};

// While on, the pointer resting on a row of the screen shows when the row's first character
// arrived. The screen lets the mouse through to the window (host), whose tooltip this answers;
// neither widget's own handling is touched. Only the live screen: live() says it is shown.
class RowTimeTip final : public QObject {
 public:
  RowTimeTip(QWidget* host, QWidget* screen, const CellStore& store, ArrivalTimes& times, std::function<bool()> live);
  void SetEnabled(bool on) { enabled_ = on; }
  bool Enabled() const { return enabled_; }
  // The text for screen row 1..24; empty when the row has no time.
  QString TextFor(int row) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* host_;
  QWidget* screen_;
  std::function<bool()> live_;
  const CellStore& store_;
  ArrivalTimes& times_;
  bool enabled_ = false;
};

}  // namespace quorvel
