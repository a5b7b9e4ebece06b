// SPDX-License-Identifier: MIT
// TForm1's side of session recording and replay (SessionRecording): the Alt+R dialog's place,
// the replay's timer, and the status line after each change.
#include <QTimer>

#include "ui/Unit1.h"

namespace quorvel {

void TForm1::BuildSession() {
  RecordDialog = {"ttyrec", "Recordings (*.TTYREC)|*.TTYREC|All Files (*.*)|*.*", {}};
  replayTimer_ = new QTimer(this);
  replayTimer_->setSingleShot(true);
  replayTimer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(replayTimer_, &QTimer::timeout, this, [this] { ReplayTick(); });
}

std::string TForm1::StartRecording(const std::string& path) {
  const std::string why = session_->Start(path);
  if (why.empty()) ShowSessionStatus();
  return why;
}

// An echoed row's time is when it was typed, not when the board last sent something.
void TForm1::EchoLocally(uint8_t ch) {
  st_.Screen.SetArrival(GetTickCount(st_));
  session_->Echo(ch);
}

void TForm1::ClearOverlayLocally() { session_->ClearOverlay(); }

void TForm1::StopRecording() {
  if (session_) session_->Stop();
}

void TForm1::ToggleRecording() {
  session_->Toggle();
  ShowSessionStatus();
}

std::string TForm1::StartReplay(const std::string& path, double speed) {
  const std::string why = session_->StartReplay(path, speed);
  if (why.empty()) ShowSessionStatus();
  return why;
}

bool TForm1::ReplayKey(uint8_t key) {
  if (!session_->ReplayKey(key)) return false;
  ShowSessionStatus();
  return true;
}

void TForm1::ReplayTick() {
  if (session_->ReplayStep()) ShowSessionStatus();
}

// REC and the replay's time on the status line.
void TForm1::ShowSessionStatus() {
  session_->FollowUp();
  status_->ShowSession();
}

}  // namespace quorvel
