// SPDX-License-Identifier: MIT
// TForm1's session recording (Alt+R, --record) and replay (--replay), with their places on the
// status line.
#include <QFile>
#include <QLabel>
#include <cstdio>

#include "engine/char_output.h"
#include "graphics/gfx_overlay.h"
#include "os/posix_record_file.h"
#include "platform/dialogs.h"
#include "transfer/recording.h"
#include "transfer/screen_redraw.h"
#include "ui/Unit1.h"
#include "ui/layer_view.h"
#include "ui/replay.h"

namespace quorvel {
void TForm1::BuildSession() {
  RecordDialog = {"ttyrec", "Recordings (*.TTYREC)|*.TTYREC|All Files (*.*)|*.*", {}};
  replayTimer_ = new QTimer(this);
  replayTimer_->setSingleShot(true);
  replayTimer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(replayTimer_, &QTimer::timeout, this, [this] { ReplayTick(); });
}

std::string TForm1::StartRecording(const std::string& path) {
  StopRecording();
  recordNote_.clear();
  std::string why;
  std::unique_ptr<RecordFile> file = recordFiles_->Create(path, why);
  if (!file) return why.empty() ? std::string("cannot be created") : why;
  recorder_ = std::make_unique<Recorder>(std::move(file), WallClockMicros(), GetTickCount(st_));
  // Begun in the middle of a session, the recording first draws the screen as it stands.
  recorder_->Keep(GetTickCount(st_), ScreenRedraw(st_));
  recorder_->FollowNewlineMode(&st_);
  st_.RxTap = recorder_.get();
  ShowSessionStatus();
  return {};
}

// A character shown without coming from the port is part of what the recording must show.
void TForm1::EchoLocally(uint8_t ch) {
  if (recorder_) recorder_->Keep(GetTickCount(st_), LocalEchoBytes(st_, ch));
  EmitChar(st_, ch);
}

void TForm1::ClearOverlayLocally() {
  if (recorder_) recorder_->Keep(GetTickCount(st_), LocalOverlayClearBytes(st_));
  GfxClear(st_, 0, 0, GfxWidth(st_), GfxHeight(st_));
}

void TForm1::StopRecording() {
  if (!recorder_) return;
  st_.RxTap = nullptr;
  recorder_->Close();
  recorder_.reset();
}

void TForm1::ToggleRecording() {
  if (Recording()) {
    StopRecording();
  } else if (st_.SysDialogs != nullptr) {
    const std::optional<std::string> path = st_.SysDialogs->ChooseFile(FileDialogKind::SaveRecording);
    if (path) {
      const std::string why = StartRecording(*path);
      if (!why.empty()) recordNote_ = "Cannot record to " + *path + ": " + why;
    }
  }
  ShowSessionStatus();
}

std::string TForm1::StartReplay(const std::string& path, double speed) {
  std::string why;
  std::unique_ptr<ByteSource> scan = OpenRegularFile(path, why);
  if (!scan) return why;
  const RecordingSpan span = ScanRecording(*scan);
  std::unique_ptr<ByteSource> source = OpenRegularFile(path, why);
  if (!source) return why;
  replay_ = std::make_unique<ReplayPlayer>(st_, std::move(source), span, speed);
  replayWait_ = 0;
  ShowSessionStatus();
  return {};
}

// Typed characters would change the screen being replayed: only Space acts, as pause.
bool TForm1::ReplayKey(uint8_t key) {
  if (!replay_ || replay_->Ended() || st_.Online) return false;
  if (key == ' ') {
    replay_->TogglePause();
    replayWait_ = 0;
  }
  ShowSessionStatus();
  return true;
}

void TForm1::ReplayTick() {
  if (!replay_) return;
  // Connecting ends the replay: the port's bytes are the screen's from then on.
  if (st_.Online) return ShowSessionStatus();
  replayWait_ = replay_->Step();
  if (replay_->Ended()) ShowSessionStatus();
}

void TForm1::FollowSession() {
  // What a quiet line left in the recorder's batch reaches the file with the next refresh.
  if (recorder_) recorder_->Settle(GetTickCount(st_));
  if (recorder_ && !recorder_->Fault().empty()) {
    recordNote_ = "Recording stopped: " + recorder_->Fault();
    StopRecording();
  }
  // Connecting ends a replay, also one that has finished: the place is the online indicator's.
  if (replay_ && st_.Online) replay_.reset();
}

// REC and the replay's time on the status line.
void TForm1::ShowSessionStatus() {
  FollowSession();
  status_->ShowSession();
}

}  // namespace quorvel
