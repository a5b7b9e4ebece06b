// SPDX-License-Identifier: MIT
// TForm1's session recording (Alt+R, --record) and replay (--replay), with their places on the
// status line.
#include <QFile>
#include <QLabel>
#include <cstdio>

#include "engine/char_output.h"
#include "graphics/gfx_overlay.h"
#include "os/system_services.h"
#include "platform/dialogs.h"
#include "transfer/recording.h"
#include "transfer/screen_redraw.h"
#include "ui/Unit1.h"
#include "ui/layer_view.h"
#include "ui/replay.h"

namespace quorvel {
namespace {

const QColor RecordingRed(0xFF, 0x00, 0x00);
const QColor NoteYellow(0xFF, 0xFF, 0x00);
const QColor PlayingLime(0x00, 0xFF, 0x00);
// The replay's time sits where the online indicator would be: a replay keeps the port closed.
constexpr int ReplayLabelLeft = 304;

void Paint(QLabel* label, const QColor& back, const QColor& text) {
  QPalette p = label->palette();
  if (p.color(QPalette::Window) == back && p.color(QPalette::WindowText) == text) return;
  p.setColor(QPalette::Window, back);
  p.setColor(QPalette::WindowText, text);
  label->setPalette(p);
}

void SetText(QLabel* label, const QString& text) {
  if (label->text() == text) return;
  label->setText(text);
  label->resize(label->fontMetrics().horizontalAdvance(text), label->height());
}

QString MinutesSeconds(int64_t micros) {
  const long long s = micros / 1000000;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld", s / 60, s % 60);
  return QString::fromLatin1(text);
}

}  // namespace

void TForm1::BuildSessionLabels() {
  for (QLabel** l : {&RecordLabel, &ReplayLabel}) {
    *l = new QLabel(this);
    (*l)->setFont(Label1->font());
    (*l)->setTextFormat(Qt::PlainText);
    (*l)->setAutoFillBackground(true);
    (*l)->resize(0, StatusLabelHeight);
    (*l)->hide();
  }
  RecordLabel->setObjectName(QStringLiteral("RecordLabel"));
  ReplayLabel->setObjectName(QStringLiteral("ReplayLabel"));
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
  if (driveTimers_) replayTimer_->start(0);
  ShowSessionStatus();
  return {};
}

// Typed characters would change the screen being replayed: only Space acts, as pause.
bool TForm1::ReplayKey(uint8_t key) {
  if (!replay_ || replay_->Ended() || st_.Online) return false;
  if (key == ' ') {
    replay_->TogglePause();
    if (replay_->Paused()) replayTimer_->stop();
    else if (driveTimers_) replayTimer_->start(0);
  }
  ShowSessionStatus();
  return true;
}

void TForm1::ReplayTick() {
  if (!replay_) return;
  // Connecting ends the replay: the port's bytes are the screen's from then on.
  if (st_.Online) return ShowSessionStatus();
  WakeStatus();
  const int wait = replay_->Step();
  ShowChanges();
  if (driveTimers_ && wait >= 0 && !replay_->Paused()) replayTimer_->start(wait);
  if (replay_->Ended()) ShowSessionStatus();
}

// "REC" at the right end of the status line, past the pointer position, which the layout leaves
// free; after a failed write "REC!" with the reason as its tip. The replay's time and length
// where the online indicator would be.
void TForm1::ShowSessionStatus() {
  // What a quiet line left in the recorder's batch reaches the file with the next refresh.
  if (recorder_) recorder_->Settle(GetTickCount(st_));
  if (recorder_ && !recorder_->Fault().empty()) {
    recordNote_ = "Recording stopped: " + recorder_->Fault();
    StopRecording();
  }
  // Connecting ends a replay, also one that has finished: the place is the online indicator's.
  if (replay_ && st_.Online) {
    replay_.reset();
    replayTimer_->stop();
  }
  const bool noted = !recordNote_.empty();
  SetText(RecordLabel, Recording() ? QStringLiteral("REC") : QStringLiteral("REC!"));
  if (Recording()) Paint(RecordLabel, RecordingRed, Qt::white);
  else Paint(RecordLabel, NoteYellow, Qt::black);
  const QString tip = noted ? QFile::decodeName(QByteArray::fromStdString(recordNote_)) : QString();
  if (RecordLabel->toolTip() != tip) RecordLabel->setToolTip(tip);
  RecordLabel->move(Image1->width() - RecordLabel->width(), 0);
  RecordLabel->setVisible(Recording() || noted);

  // A connect under way shows in the same place, and the connect ends the replay.
  ReplayLabel->setVisible(replay_ != nullptr && !OpeningUnderWay(st_));
  if (!replay_) return;
  SetText(ReplayLabel, MinutesSeconds(replay_->PositionMicros()) + "/" + MinutesSeconds(replay_->LengthMicros()));
  ReplayLabel->move(ReplayLabelLeft, 0);
  if (replay_->Ended())
    Paint(ReplayLabel, replay_->Fault().empty() ? palette().color(QPalette::Window) : NoteYellow, Qt::black);
  else Paint(ReplayLabel, replay_->Paused() ? NoteYellow : PlayingLime, Qt::black);
  const QString fault = QString::fromStdString(replay_->Fault());
  if (ReplayLabel->toolTip() != fault) ReplayLabel->setToolTip(fault);
}

}  // namespace quorvel
