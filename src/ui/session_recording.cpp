// SPDX-License-Identifier: MIT
// Session recording and replay beside the window.
#include "ui/session_recording.h"

#include "engine/char_output.h"
#include "graphics/gfx_overlay.h"
#include "os/system_services.h"
#include "platform/dialogs.h"
#include "transfer/recording.h"
#include "transfer/screen_redraw.h"
#include "ui/replay.h"

namespace quorvel {

SessionRecording::SessionRecording(TerminalState& st, RecordFileFactory& files) : st_(st), files_(files) {}

SessionRecording::~SessionRecording() { Stop(); }

std::string SessionRecording::Start(const std::string& path) {
  Stop();
  note_.clear();
  std::string why;
  std::unique_ptr<RecordFile> file = files_.Create(path, why);
  if (!file) return why.empty() ? std::string("cannot be created") : why;
  recorder_ = std::make_unique<Recorder>(std::move(file), WallClockMicros(), GetTickCount(st_));
  // Begun in the middle of a session, the recording first draws the screen as it stands.
  recorder_->Keep(GetTickCount(st_), ScreenRedraw(st_));
  recorder_->FollowNewlineMode(&st_);
  st_.RxTap = recorder_.get();
  return {};
}

// A character shown without coming from the port is part of what the recording must show.
void SessionRecording::Echo(uint8_t ch) {
  if (recorder_) recorder_->Keep(GetTickCount(st_), LocalEchoBytes(st_, ch));
  EmitChar(st_, ch);
}

void SessionRecording::ClearOverlay() {
  if (recorder_) recorder_->Keep(GetTickCount(st_), LocalOverlayClearBytes(st_));
  GfxClear(st_, 0, 0, GfxWidth(st_), GfxHeight(st_));
}

void SessionRecording::Stop() {
  if (!recorder_) return;
  st_.RxTap = nullptr;
  recorder_->Close();
  recorder_.reset();
}

void SessionRecording::Toggle() {
  if (Recording()) {
    Stop();
  } else if (st_.SysDialogs != nullptr) {
    const std::optional<std::string> path = st_.SysDialogs->ChooseFile(FileDialogKind::SaveRecording);
    if (path) {
      const std::string why = Start(*path);
      if (!why.empty()) note_ = "Cannot record to " + *path + ": " + why;
    }
  }
}

std::string SessionRecording::StartReplay(const std::string& path, double speed) {
  std::string why;
  std::unique_ptr<ByteSource> scan = OpenRegularFile(path, why);
  if (!scan) return why;
  const RecordingSpan span = ScanRecording(*scan);
  std::unique_ptr<ByteSource> source = OpenRegularFile(path, why);
  if (!source) return why;
  replay_ = std::make_unique<ReplayPlayer>(st_, std::move(source), span, speed);
  replayWait_ = 0;
  return {};
}

// Typed characters would change the screen being replayed.
bool SessionRecording::ReplayKey(uint8_t key) {
  if (!replay_ || replay_->Ended() || st_.Online) return false;
  if (key == ' ') {
    replay_->TogglePause();
    replayWait_ = 0;
  }
  return true;
}

bool SessionRecording::ReplayStep() {
  if (!replay_) return false;
  // Connecting ends the replay: the port's bytes are the screen's from then on.
  if (st_.Online) return true;
  replayWait_ = replay_->Step();
  return replay_->Ended();
}

bool SessionRecording::ReplayDue() const { return replay_ && !replay_->Paused() && !replay_->Ended() && !st_.Online; }

void SessionRecording::FollowUp() {
  // What a quiet line left in the recorder's batch reaches the file with the next refresh.
  if (recorder_) recorder_->Settle(GetTickCount(st_));
  if (recorder_ && !recorder_->Fault().empty()) {
    note_ = "Recording stopped: " + recorder_->Fault();
    Stop();
  }
  // Connecting ends a replay, also one that has finished: the place is the online indicator's.
  if (replay_ && st_.Online) replay_.reset();
}

}  // namespace quorvel
