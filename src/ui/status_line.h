// SPDX-License-Identifier: MIT
// The status line: its ten fields (the window's Label1..Label10) and the notes that share their
// places (connecting, the replay's time, a lost port's note, REC), where each stands, what each
// shows, and when the refresh next needs to look.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/terminal_state.h"

class QLabel;
class QWidget;

namespace quorvel {

class ReplayPlayer;

// The status line's text for a millisecond count: "000ms".."999ms", "01.0s".."60.9s" (cut, not
// rounded), ">1min" from 60999 ms on.
std::string ElapsedText(int64_t t);
constexpr int64_t StillRunningMs = 60999;

// What the line shows of the features beside the window.
struct StatusHooks {
  std::function<bool()> AwaitingPort;           // a port that went away is awaited
  std::function<std::string()> PortNote;        // its note, ending in the device's name
  std::function<std::string()> PortNoteName;    // that name, shortened first when room is short
  std::function<bool()> Recording;              // a recording runs
  std::function<std::string()> RecordNote;      // why the last recording stopped by itself
  std::function<const ReplayPlayer*()> Replay;  // the replay, while there is one
  std::function<int()> RightEdge;               // where the line ends: the text layer's width
  std::function<int64_t()> RawToGo;             // bytes a raw send has still to go; -1 when none runs
};

// The controls the line shows in, made by Build under their written names.
struct StatusControls {
  QLabel** Fields[10];
  QLabel** Connecting;
  QLabel** Record;
  QLabel** Replay;
  QLabel** PortNote;
};

class StatusLine {
 public:
  // An 11-pixel line, as the layout's figures assume.
  static constexpr int LabelHeight = 14;
  // The refresh while a time counts milliseconds, and after any change to what the line shows.
  static constexpr int Interval = 50;
  // What NextLookMs gives once every time on the line reads ">1min": only an event can change
  // what it shows, so the refresh stops.
  static constexpr int Rests = 0;
  // The online indicator's place. Offline it is free: a connect under way, a replay's time and a
  // lost port's note show there.
  static constexpr int OnlineLeft = 304;

  StatusLine(const TerminalState& st, StatusHooks hooks) : st_(st), hooks_(std::move(hooks)) {}
  void Build(QWidget* window, const StatusControls& controls);

  // Every field and note as the state stands.
  void Refresh();
  // The online indicator's colour for the blink's phase.
  void Blink(bool phase);
  void ShowConnecting();
  void ShowPortNote();
  void ShowSession();

  // What the line shows differs from the state, the running times aside.
  bool Changed() const { return Current() != shown_; }
  // When the times next change what the line shows: every 50 ms while a time on it counts
  // milliseconds or an upload or break runs; while the times count tenths, at the turn of the
  // next tenth (one look serving two turns within 50 ms, so neither is shown later than a 50 ms
  // refresh would show it); Rests when every time reads ">1min".
  int NextLookMs() const;

 private:
  struct Inputs {
    uint8_t LastChar = 0, LastKey = 0;
    int32_t Row = 0, Col = 0, MouseX = 0, MouseY = 0, ToGo = 0;
    bool Online = false, Logging = false, Uploading = false, Awaiting = false, Connecting = false;
    bool KeyOverAMinute = false, DataOverAMinute = false;  // the times reading ">1min"
    bool Recording = false, RecordNoted = false, Replaying = false, ReplayPaused = false, ReplayEnded = false;
    int64_t ReplaySecond = 0;
    int64_t RawToGo = -1;
    bool operator==(const Inputs&) const = default;
  };
  Inputs Current() const;
  int64_t RawToGo() const;

  const TerminalState& st_;
  StatusHooks hooks_;
  QWidget* window_ = nullptr;
  QLabel* fields_[10] = {};
  QLabel* connecting_ = nullptr;
  QLabel* record_ = nullptr;
  QLabel* replay_ = nullptr;
  QLabel* portNote_ = nullptr;
  std::optional<int64_t> values_[10];  // what each formatted field's text was last written from
  Inputs shown_;
};

}  // namespace quorvel
