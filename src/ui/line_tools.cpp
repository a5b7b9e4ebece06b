// SPDX-License-Identifier: MIT
// LineTools: the modem lines' marks and keys, the raw send and the speed changed while online.
#include "ui/line_tools.h"

#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "platform/dialogs.h"
#include "platform/serial_api.h"
#include "transfer/protocol_watch.h"
#include "transfer/raw_send.h"

namespace quorvel {

namespace {

struct MarkLine {
  uint32_t Bit;
  const char* Name;
};
constexpr MarkLine MarkLines[] = {{ModemCtsOn, "CTS"}, {ModemDsrOn, "DSR"}, {ModemRlsdOn, "DCD"}, {ModemRingOn, "RI"}};

const QColor Lit(0x00, 0xE0, 0x00);
const QColor Dark(0x40, 0x40, 0x40);
const QColor Unknown(0xA0, 0xA0, 0xA0);

void Say(TerminalState& st, const std::string& text) {
  if (st.SysDialogs != nullptr) st.SysDialogs->ShowMessage(text);
}

}  // namespace

LineMarks::LineMarks(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("LineMarks"));
  resize(4 * MarkWidth + 3 * Gap, 14);
  setToolTip(QString::fromStdString(Text()));
}

void LineMarks::Show(bool known, uint32_t status) {
  if (known == known_ && status == status_) return;
  known_ = known;
  status_ = status;
  setToolTip(QString::fromStdString(Text()));
  update();
}

std::string LineMarks::Text() const {
  if (!known_) return "this port does not report its modem lines";
  std::string text;
  for (const MarkLine& l : MarkLines) {
    if (!text.empty()) text += ", ";
    text += std::string(l.Name) + ((status_ & l.Bit) ? " on" : " off");
  }
  return text;
}

void LineMarks::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int top = 3, h = height() - 6;
  for (int i = 0; i < 4; ++i) {
    const QRect mark(i * (MarkWidth + Gap), top, MarkWidth, h);
    if (!known_) {
      p.setPen(Unknown);
      p.drawRect(mark.adjusted(0, 0, -1, -1));
      continue;
    }
    p.fillRect(mark, (status_ & MarkLines[i].Bit) ? Lit : Dark);
  }
  // Struck through: the port cannot tell.
  if (!known_) {
    p.setPen(QPen(Unknown, 1));
    p.drawLine(0, height() - 3, width() - 1, 3);
  }
}

LineTools::LineTools(TerminalState& st, QWidget* window, LineToolsHooks hooks)
    : st_(st), window_(window), hooks_(std::move(hooks)) {
  Marks = new LineMarks(window);
  Marks->move(MarksLeft, 0);
  Marks->hide();
  RawTimer = new QTimer(window);
  RawTimer->setSingleShot(true);
  QObject::connect(RawTimer, &QTimer::timeout, window, [this] { RawTick(); });
}

LineTools::~LineTools() = default;

void LineTools::Apply(const UserSettings& s) {
  showMarks_ = s.ShowModemLines;
  zmodemAutostart_ = s.ZmodemAutostart && !s.ZmodemFolder.empty();
  st_.Lines.Watched = showMarks_;
  charDelayMs_ = static_cast<uint32_t>(std::clamp(s.RawCharDelayMs, 0, RawDelayLimit));
  lineDelayMs_ = static_cast<uint32_t>(std::clamp(s.RawLineDelayMs, 0, RawDelayLimit));
}

void LineTools::Toggle(OutputLine line) {
  hooks_.OnPort([&] { ToggleOutputLine(st_, line); });
}

void LineTools::Pulse(OutputLine line) {
  hooks_.OnPort([&] { PulseOutputLine(st_, line); });
}

void LineTools::StartRawSend() {
  if (raw_ != nullptr || st_.SysDialogs == nullptr) return;
  if (!st_.Online) {
    Say(st_, "Raw send: connect first.");
    return;
  }
  const std::optional<std::string> path = st_.SysDialogs->ChooseFile(FileDialogKind::Open);
  if (path) StartRawSend(*path);
}

void LineTools::StartRawSend(const std::string& path) {
  if (raw_ != nullptr || !st_.Online) return;
  if (hooks_.LineBusy && hooks_.LineBusy()) {
    Say(st_, "Raw send: an upload or a transfer is running.");
    return;
  }
  int64_t size = 0;
  std::string why;
  std::unique_ptr<ByteSource> source = hooks_.OpenFile ? hooks_.OpenFile(path, size, why) : nullptr;
  if (!source) {
    Say(st_, "Raw send: " + path + " cannot be read" + (why.empty() ? std::string() : ": " + why));
    return;
  }
  raw_ = std::make_unique<RawSend>(std::move(source), size, charDelayMs_, lineDelayMs_);
  RawTick();
}

bool LineTools::CancelRawSend() {
  if (!raw_) return false;
  if (stepping_) cancelled_ = true;
  else raw_.reset();
  return true;
}

int64_t LineTools::RawToGo() const { return raw_ ? raw_->ToGo() : -1; }

void LineTools::RawTick() {
  if (!raw_) return;
  // A binary transfer or an upload holds the line; the raw send waits for it.
  if (!(hooks_.LineBusy && hooks_.LineBusy())) {
    stepping_ = true;
    hooks_.OnPort([this] { raw_->Step(st_); });
    stepping_ = false;
  }
  if (std::exchange(cancelled_, false)) raw_.reset();
  if (!raw_ || !raw_->Done()) return;
  const std::string fault = raw_->Fault();
  raw_.reset();
  // The port's own failure has had its message already.
  if (!fault.empty() && st_.Online) Say(st_, "Raw send stopped: " + fault);
}

std::string LineTools::ChangeLine(const std::string& text) {
  std::string why;
  hooks_.OnPort([&] { why = StartLineChange(st_, text); });
  return why;
}

void LineTools::Look() {
  // With the marks off and no pulse running there is nothing to look at: the port is not touched.
  if (!st_.Online || (!st_.Lines.Watched && !PulseRunning(st_))) return;
  hooks_.OnPort([this] { AdvanceModemLines(st_); });
}

// Each read's tail is looked at once: the offer ends what the board sends until a receiver answers.
void LineTools::WatchForZmodem() {
  // Looked at while the setting is off too: turning it on never starts on an old offer.
  if (st_.LastRxTick == lookedRxTick_ && st_.RxRecent == lookedRecent_) return;
  lookedRxTick_ = st_.LastRxTick;
  lookedRecent_ = st_.RxRecent;
  if (!zmodemAutostart_ || !st_.Online || st_.RxDivert != nullptr || st_.UploadPos != 0 || raw_) return;
  if (EndsWithZmodemOffer(st_.RxRecent) && hooks_.ZmodemOffered) hooks_.ZmodemOffered();
}

void LineTools::Follow() {
  WatchForZmodem();
  const bool shown = showMarks_ && st_.Online;
  // The first look comes at once, so that the marks never show levels nobody looked at. It reads
  // nothing from the port: the port's watch need not wait for it.
  if (shown && !st_.Lines.Looked) AdvanceModemLines(st_);
  if (shown) Marks->Show(st_.Lines.Looked ? st_.Lines.Known : true, st_.Lines.Status);
  if (Marks->isHidden() == shown) {
    Marks->setVisible(shown);
    if (shown) Marks->raise();
  }
  if (!raw_) {
    RawTimer->stop();
    return;
  }
  // As the device takes bytes the steps follow each other every pump interval; a pause waits.
  const int wait = std::max<int>(static_cast<int>(raw_->WaitMs(st_)), 5);
  if (!RawTimer->isActive()) RawTimer->start(wait);
}

}  // namespace quorvel
