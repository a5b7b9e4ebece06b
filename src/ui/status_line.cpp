// SPDX-License-Identifier: MIT
// The status line's fields and notes: their places, their texts and colours, and the refresh's
// timing.
#include "ui/status_line.h"

#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "serial/receive_pump.h"
#include "serial/serial_port.h"
#include "ui/replay.h"
#include "ui/status_labels.h"

namespace quorvel {
namespace {

const QColor Aqua(0x00, 0xFF, 0xFF);
const QColor Red(0xFF, 0x00, 0x00);
const QColor Lime(0x00, 0xFF, 0x00);
const QColor NoteYellow(0xFF, 0xFF, 0x00);
const QColor NoteOrange(0xFF, 0xA0, 0x00);
// A lost port's note stands for the online, logging, upload and pointer fields, up to here.
constexpr int NoteRight = 640;
// A look at a tenth's turn comes this much after it, so that the tick counter has turned too.
constexpr int TurnMargin = 1;

template <typename... Args>
QString Format(const char* format, Args... args) {
  char text[32];
  std::snprintf(text, sizeof text, format, args...);
  return QString::fromLatin1(text);
}

// A label sizes itself to its text; the text only changes when the value does. In a fixed-pitch
// font a text as long as the last one is as wide: measuring it would lay it out.
void Show(QLabel* label, const QString& text) {
  const QString was = label->text();
  if (was == text) return;
  label->setText(text);
  if (was.size() == text.size() && label->fontInfo().fixedPitch()) return;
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

void Paint(QLabel* label, const QColor& back, const QColor& text) {
  QPalette p = label->palette();
  if (p.color(QPalette::Window) == back && p.color(QPalette::WindowText) == text) return;
  p.setColor(QPalette::Window, back);
  p.setColor(QPalette::WindowText, text);
  label->setPalette(p);
}

void SetBackground(QWidget* w, QColor colour) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, colour);
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

QString MinutesSeconds(int64_t micros) {
  const long long s = micros / 1000000;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld", s / 60, s % 60);
  return QString::fromLatin1(text);
}

}  // namespace

// The characters of the count written with ten digits: characters 8 to 10 for milliseconds,
// 6 and 7, a point and 8 for tenths. Ten times a second, without a formatter.
std::string ElapsedText(int64_t t) {
  t = std::clamp<int64_t>(t, 0, 4294967295LL);
  auto digit = [t](int64_t unit) { return static_cast<char>('0' + t / unit % 10); };
  if (t < 1000) return {digit(100), digit(10), digit(1), 'm', 's'};
  if (t < StillRunningMs) return {digit(10000), digit(1000), '.', digit(100), 's'};
  return ">1min";
}

void StatusLine::Build(QWidget* window, const StatusControls& controls) {
  window_ = window;
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(11);
  struct Design {
    const char* Name;
    const char* Caption;
    int Left;
    bool Blinks = false;
    bool Counts = false;  // a running time, new text ten times a second
  };
  const Design labels[10] = {
      {"Label1", "00", 0},
      {"Label2", "row=01", 24},
      {"Label3", "col=01", 80},
      {"Label4", "key=00", 136},
      {"Label5", "00000", 200, false, true},
      {"Label6", "00000", 248, false, true},
      {"Label7", "  online  ", OnlineLeft, true},
      {"Label8", "  logging  ", 384},
      {"Label9", "[00000]", 472},
      {"Label10", "(1,1)", 544},
  };
  for (int i = 0; i < 10; ++i) {
    const Design& d = labels[i];
    const QString caption = QString::fromLatin1(d.Caption);
    QLabel* l = d.Blinks   ? MakeLabel<CachedLabel>(window, d.Name, caption, mono)
                : d.Counts ? MakeLabel<CellLabel>(window, d.Name, caption, mono)
                           : MakeLabel(window, d.Name, caption, mono);
    l->move(d.Left, 0);
    l->resize(QFontMetrics(mono).horizontalAdvance(l->text()), LabelHeight);
    fields_[i] = *controls.Fields[i] = l;
  }
  for (int hidden : {4, 6, 7, 8}) fields_[hidden]->hide();
  // The three indicators paint their own colour behind the text.
  SetBackground(fields_[6], QColor(0x00, 0x80, 0x00));
  SetBackground(fields_[7], QColor(0xFF, 0xFF, 0x00));
  SetBackground(fields_[8], window->palette().color(QPalette::Window));

  connecting_ = *controls.Connecting = MakeLabel(window, "ConnectLabel", QStringLiteral("connecting"), mono);
  connecting_->move(OnlineLeft, 0);
  connecting_->resize(QFontMetrics(mono).horizontalAdvance(connecting_->text()), LabelHeight);
  SetBackground(connecting_, Aqua);
  connecting_->hide();

  for (auto [label, name] : {std::pair{&record_, "RecordLabel"}, std::pair{&replay_, "ReplayLabel"}}) {
    *label = MakeLabel(window, name, QString(), mono);
    (*label)->setAutoFillBackground(true);
    (*label)->resize(0, LabelHeight);
    (*label)->hide();
  }
  *controls.Record = record_;
  *controls.Replay = replay_;

  portNote_ = *controls.PortNote = MakeLabel(window, "PortNote", QString(), mono);
  portNote_->setGeometry(OnlineLeft, 0, NoteRight - OnlineLeft, LabelHeight);
  SetBackground(portNote_, NoteOrange);
  portNote_->hide();
}

void StatusLine::Blink(bool phase) { SetBackgroundColour(fields_[6], phase ? Red : Lime); }

void StatusLine::Refresh() {
  const bool awaiting = hooks_.AwaitingPort();
  // Formatting was most of a refresh: a field's text is written again only once its value moved.
  auto field = [this](int i, int64_t value, auto text) {
    if (values_[i] == value) return;
    values_[i] = value;
    Show(fields_[i], text());
  };
  field(0, st_.LastChar, [&] { return Format("%.2X", st_.LastChar); });
  field(1, st_.CurRow, [&] { return Format("row=%.2d", st_.CurRow); });
  field(2, st_.CurCol, [&] { return Format("col=%.2d", st_.CurCol); });
  field(3, st_.LastKey, [&] { return Format("key=%.2X", st_.LastKey); });
  // The time since data shows only online; offline its text is not written ten times a second.
  if (st_.Online) Show(fields_[4], QString::fromStdString(ElapsedText(ElapsedSince(st_, st_.LastRxTick))));
  SetVisible(fields_[4], st_.Online);
  Show(fields_[5], QString::fromStdString(ElapsedText(ElapsedSince(st_, st_.LastKeyTick))));
  SetVisible(fields_[6], st_.Online);
  SetVisible(fields_[7], st_.Logging && !awaiting);
  // A raw send's bytes to go take the upload's place (the two never run together).
  const int64_t rawToGo = RawToGo();
  const bool raw = st_.UploadPos == 0 && rawToGo >= 0;
  const int64_t toGo = std::clamp<int64_t>(raw ? rawToGo : int64_t{st_.UploadSize} - st_.UploadPos, 0, 999999);
  field(8, toGo, [&] { return Format("[%.6lld]", static_cast<long long>(toGo)); });
  SetBackgroundColour(fields_[8], !raw && ElapsedSince(st_, st_.LastPassTick) <= 500
                                      ? Aqua
                                      : window_->palette().color(QPalette::Window));
  SetVisible(fields_[8], st_.UploadPos != 0 || raw);
  field(9, int64_t{st_.MouseX} << 32 | static_cast<uint32_t>(st_.MouseY),
        [&] { return Format("(%d,%d)", st_.MouseX, st_.MouseY); });
  SetVisible(fields_[9], !awaiting);
  ShowConnecting();
  ShowSession();
  ShowPortNote();
  shown_ = Current();
}

void StatusLine::ShowConnecting() {
  const bool connecting = OpeningUnderWay(st_);
  if (connecting_->isHidden() == connecting) connecting_->setVisible(connecting);
}

// "REC" at the right end of the line, past the pointer position, which the layout leaves free;
// after a failed write "REC!" with the reason as its tip. The replay's time and length where the
// online indicator would be: a replay keeps the port closed.
void StatusLine::ShowSession() {
  const bool recording = hooks_.Recording();
  const std::string note = hooks_.RecordNote();
  Show(record_, recording ? QStringLiteral("REC") : QStringLiteral("REC!"));
  if (recording) Paint(record_, Red, Qt::white);
  else Paint(record_, NoteYellow, Qt::black);
  const QString tip = note.empty() ? QString() : QFile::decodeName(QByteArray::fromStdString(note));
  if (record_->toolTip() != tip) record_->setToolTip(tip);
  record_->move(hooks_.RightEdge() - record_->width(), 0);
  record_->setVisible(recording || !note.empty());

  // A connect under way shows in the same place, and the connect ends the replay.
  const ReplayPlayer* replay = hooks_.Replay();
  replay_->setVisible(replay != nullptr && !OpeningUnderWay(st_));
  if (!replay) return;
  Show(replay_, MinutesSeconds(replay->PositionMicros()) + "/" + MinutesSeconds(replay->LengthMicros()));
  replay_->move(OnlineLeft, 0);
  if (replay->Ended())
    Paint(replay_, replay->Fault().empty() ? window_->palette().color(QPalette::Window) : NoteYellow, Qt::black);
  else Paint(replay_, replay->Paused() ? NoteYellow : Lime, Qt::black);
  const QString fault = QString::fromStdString(replay->Fault());
  if (replay_->toolTip() != fault) replay_->setToolTip(fault);
}

// Offline, with the upload cancelled, the note stands for the fields it covers (the logging
// state goes into it).
void StatusLine::ShowPortNote() {
  if (!portNote_) return;
  const std::string note = hooks_.PortNote();
  if (note.empty()) {
    if (!portNote_->isHidden()) portNote_->hide();
    return;
  }
  // The recording's mark at the right end stays in sight.
  const int right = !record_->isHidden() ? record_->x() : NoteRight;
  if (portNote_->width() != right - OnlineLeft) portNote_->resize(right - OnlineLeft, portNote_->height());
  // A long device name is shortened in its middle; the words before it stay whole.
  const std::string noteName = hooks_.PortNoteName();
  const QString name = QString::fromLocal8Bit(noteName.c_str());
  const QString before = QString::fromLocal8Bit(note.substr(0, note.size() - noteName.size()).c_str());
  const QString after = st_.Logging ? QStringLiteral("; logging") : QString();
  const QFontMetrics metrics = portNote_->fontMetrics();
  const int room = portNote_->width() - metrics.horizontalAdvance(before + after);
  const QString full = before + name + after;
  const QString shown =
      metrics.elidedText(before + metrics.elidedText(name, Qt::ElideMiddle, std::max(room, 0)) + after, Qt::ElideRight,
                         portNote_->width());
  if (portNote_->text() != shown) portNote_->setText(shown);
  if (portNote_->toolTip() != full) portNote_->setToolTip(full);
  if (portNote_->isHidden()) {
    portNote_->show();
    portNote_->raise();
  }
}

StatusLine::Inputs StatusLine::Current() const {
  Inputs in;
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
  in.RawToGo = RawToGo();
  in.Awaiting = hooks_.AwaitingPort();
  in.Connecting = OpeningUnderWay(st_);
  in.KeyOverAMinute = ElapsedSince(st_, st_.LastKeyTick) >= StillRunningMs;
  in.DataOverAMinute = ElapsedSince(st_, st_.LastRxTick) >= StillRunningMs;
  in.Recording = hooks_.Recording();
  in.RecordNoted = !hooks_.RecordNote().empty();
  if (const ReplayPlayer* replay = hooks_.Replay()) {
    in.Replaying = true;
    in.ReplayPaused = replay->Paused();
    in.ReplayEnded = replay->Ended();
    in.ReplaySecond = replay->PositionMicros() / 1000000;
  }
  return in;
}

int64_t StatusLine::RawToGo() const { return hooks_.RawToGo ? hooks_.RawToGo() : -1; }

int StatusLine::NextLookMs() const {
  if (st_.UploadPos != 0 || BreakRunning(st_) || RawToGo() >= 0) return Interval;
  int64_t turns[2];
  int count = 0;
  const struct {
    bool Shown;
    uint32_t Since;
  } times[] = {{true, st_.LastKeyTick}, {st_.Online, st_.LastRxTick}};
  for (const auto& time : times) {
    if (!time.Shown) continue;
    const int64_t t = ElapsedSince(st_, time.Since);
    if (t < 1000) return Interval;
    if (t < StillRunningMs) turns[count++] = t < StillRunningMs - 99 ? 100 - t % 100 : StillRunningMs - t;
  }
  if (count == 0) return Rests;
  if (count == 2 && turns[1] < turns[0]) std::swap(turns[0], turns[1]);
  const int64_t wait = count == 2 && turns[1] - turns[0] <= Interval ? turns[1] : turns[0];
  return static_cast<int>(wait) + TurnMargin;
}

}  // namespace quorvel
