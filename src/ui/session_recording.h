// SPDX-License-Identifier: MIT
// Session recording (Alt+R, --record) and replay (--replay, Space pauses) beside the window: the
// recorder tapping the received bytes, the local echo and Alt+C's clear it keeps too, why a
// recording stopped by itself, and the replay playing a recording into the screen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/terminal_state.h"

namespace quorvel {

class Recorder;
class RecordFileFactory;
class ReplayPlayer;

class SessionRecording {
 public:
  SessionRecording(TerminalState& st, RecordFileFactory& files);
  ~SessionRecording();

  // Starts a recording into path, stopping one that runs; the reason when the file cannot be
  // created.
  std::string Start(const std::string& path);
  void Stop();
  // Alt+R: stops a recording, or asks for a file and starts one.
  void Toggle();
  bool Recording() const { return recorder_ != nullptr; }
  // Why the last recording stopped by itself or could not start, until the next one starts.
  const std::string& Note() const { return note_; }
  // Shows ch past the escape and graphics stages (local echo), and records it.
  void Echo(uint8_t ch);
  // Clears the overlay (Alt+C), and records it.
  void ClearOverlay();

  // Plays a recording into the screen, the port closed; the reason when it cannot be read.
  std::string StartReplay(const std::string& path, double speed);
  const ReplayPlayer* Replay() const { return replay_.get(); }
  // A typed key while a replay holds the screen: only Space acts, as pause. False when no
  // replay takes keys.
  bool ReplayKey(uint8_t key);
  // The replay's timer: hands over what is due. True when what the status line shows of it
  // changed (it ended, or the port opened).
  bool ReplayStep();
  // The replay waits for its next record: playing, not paused, not ended, offline.
  bool ReplayDue() const;
  int ReplayWaitMs() const { return replayWait_; }

  // The follow-up of a refresh: a quiet line's last batch reaches the file, a recording whose
  // write failed stops with a note, and a connect ends the replay.
  void FollowUp();

 private:
  TerminalState& st_;
  RecordFileFactory& files_;
  std::unique_ptr<Recorder> recorder_;
  std::string note_;
  std::unique_ptr<ReplayPlayer> replay_;
  int replayWait_ = 0;  // ms until the replay's next record is due
};

}  // namespace quorvel
