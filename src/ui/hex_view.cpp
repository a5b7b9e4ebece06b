// SPDX-License-Identifier: MIT
// TrafficRing, the hex view's lines, the list that draws only the lines in sight, and its window.
#include "ui/hex_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstddef>
#include <cstring>

namespace quorvel {

// Keeps the newest traffic bytes in a ring, cuts them into lines of one direction each, and shows
// those in a scrolling, searchable list. Passed stores bytes and notes each call as a chunk;
// HexLines turns the chunks into lines that hold only offsets, counts and ticks, and HexLineText
// reads the bytes from the ring when a line is drawn, searched or copied. While the window is
// visible, a timer has HexView rebuild the lines whenever the running total has changed. Offsets
// count from the first byte ever passed, so they still identify a place after the lines are
// rebuilt.
void TrafficRing::Passed(bool sent, uint32_t tick, const uint8_t* bytes, size_t count) {
  if (count == 0 || capacity_ == 0) return;
  if (!bytes_) bytes_.reset(new uint8_t[capacity_]);
  const uint64_t start = total_;
  total_ += count;
  // More than the ring holds: only the newest bytes are kept.
  if (count > capacity_) {
    // The total has already grown by the full count and the chunk below spans it too, so the
    // skipped bytes still use up offsets; HexLines starts no earlier than the oldest kept one.
    bytes += count - capacity_;
    count = capacity_;
  }
  // The write position comes from the total after the addition. With capacity 8, total 10 and
  // count 4 it is 6: two bytes go to 6 and 7, the other two to 0 and 1.
  const size_t at = static_cast<size_t>((total_ - count) % capacity_);
  const size_t first = std::min(count, capacity_ - at);
  std::memcpy(&bytes_[at], bytes, first);
  std::memcpy(&bytes_[0], bytes + first, count - first);
  chunks_.push_back(Chunk{start, total_, tick, sent});
  // A chunk goes only when its last byte has left the ring, so the front chunk may begin before
  // the oldest kept byte.
  const uint64_t oldest = Oldest();
  while (!chunks_.empty() && chunks_.front().End <= oldest) chunks_.pop_front();
}

std::vector<HexLine> HexLines(const TrafficRing& ring) {
  std::vector<HexLine> lines;
  // The size is only an estimate; many short runs in alternating directions need more lines, and
  // the vector then grows.
  lines.reserve(static_cast<size_t>((ring.Total() - ring.Oldest()) / HexLineBytes) + ring.Chunks().size() / 4 + 1);
  const uint64_t oldest = ring.Oldest();
  bool open = false;  // the last line may take more bytes
  for (const TrafficRing::Chunk& c : ring.Chunks()) {
    uint64_t at = std::max(c.Start, oldest);
    while (at < c.End) {
      // Consecutive chunks of one direction share a line until it is full, and a change of
      // direction starts a new one. A topped-up line keeps the tick of its first chunk.
      if (open && lines.back().Sent == c.Sent && lines.back().Count < HexLineBytes) {
        HexLine& last = lines.back();
        const auto take = static_cast<uint8_t>(std::min<uint64_t>(HexLineBytes - last.Count, c.End - at));
        last.Count = static_cast<uint8_t>(last.Count + take);
        at += take;
        continue;
      }
      const auto take = static_cast<uint8_t>(std::min<uint64_t>(HexLineBytes, c.End - at));
      lines.push_back(HexLine{at, c.Tick, take, c.Sent});
      open = true;
      at += take;
    }
  }
  return lines;
}

QString HexLineText(const TrafficRing& ring, const HexLine& line, const QString& time) {
  // Without a time the line starts with its offset in hex, at least eight digits: 4660 gives
  // "00001234".
  QString text = time.isEmpty() ? QStringLiteral("%1").arg(line.Offset, 8, 16, QLatin1Char('0')) : time;
  text += line.Sent ? QStringLiteral("  TX ") : QStringLiteral("  RX ");
  QString printable;
  for (int i = 0; i < HexLineBytes; ++i) {
    if (i < line.Count) {
      const uint8_t b = ring.At(line.Offset + static_cast<uint64_t>(i));
      text += QStringLiteral(" %1").arg(b, 2, 16, QLatin1Char('0'));
      printable += b >= 0x20 && b < 0x7F ? QChar(b) : QChar(u'.');
    } else {
      // Three blanks stand for each missing byte, so the printable column lines up on short lines
      // too.
      text += QStringLiteral("   ");
    }
  }
  return text + QStringLiteral("  ") + printable;
}

HexList::HexList(QWidget* parent, const TrafficRing& ring, std::function<QString(uint32_t)> time)
    : QAbstractScrollArea(parent), ring_(ring), time_(std::move(time)) {
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  setFocusPolicy(Qt::StrongFocus);
  verticalScrollBar()->setSingleStep(1);
  // The character count follows HexLineText: 12 for a time such as "14:03:07.123", 5 for the
  // direction, 3 per byte, 2 for the gap, 1 per printable character and 2 spare.
  const int width = fontMetrics().horizontalAdvance(QString(12 + 5 + 3 * HexLineBytes + 2 + HexLineBytes + 2, 'M'));
  setMinimumSize(width + verticalScrollBar()->sizeHint().width(), LineHeight() * 8);
}

int HexList::LineHeight() const { return std::max(fontMetrics().height(), 1); }
int HexList::VisibleLines() const { return std::max(viewport()->height() / LineHeight(), 1); }
int HexList::TopLine() const { return verticalScrollBar()->value(); }

void HexList::UpdateRange() {
  // The scroll value is the index of the top line, so 100 lines with 20 visible give a maximum of
  // 80, which puts the last line at the bottom.
  verticalScrollBar()->setRange(0, std::max(LineCount() - VisibleLines(), 0));
  verticalScrollBar()->setPageStep(VisibleLines());
}

void HexList::SetLines(std::vector<HexLine> lines) {
  // Following the end while it is in sight; held in place otherwise, by the bytes' offsets.
  const bool atEnd = TopLine() >= verticalScrollBar()->maximum();
  const uint64_t topOffset = TopLine() < LineCount() ? lines_[static_cast<size_t>(TopLine())].Offset : 0;
  auto indexOf = [&lines](uint64_t offset, int old) {
    if (old < 0) return old;
    // Finds the first line that ends after the offset. With 16-byte lines at 0, 16 and 32, offset
    // 20 gives index 1. An offset that has left the ring gives the first line, one past the end
    // gives the last, and an empty list gives -1.
    const auto it = std::lower_bound(lines.begin(), lines.end(), offset,
                                     [](const HexLine& l, uint64_t o) { return l.Offset + l.Count <= o; });
    return static_cast<int>(std::min<ptrdiff_t>(it - lines.begin(), static_cast<ptrdiff_t>(lines.size()) - 1));
  };
  // Anchor, current and top are all looked up before the move below, because their offsets come
  // from the old lines.
  const int anchor =
      anchor_ >= 0 && anchor_ < LineCount() ? indexOf(lines_[static_cast<size_t>(anchor_)].Offset, 0) : -1;
  const int current =
      current_ >= 0 && current_ < LineCount() ? indexOf(lines_[static_cast<size_t>(current_)].Offset, 0) : -1;
  const int top = indexOf(topOffset, 0);
  lines_ = std::move(lines);
  anchor_ = anchor;
  current_ = current;
  // The range has to be set before the value, since the scroll bar clamps a value to the range it
  // has at that moment.
  UpdateRange();
  verticalScrollBar()->setValue(atEnd ? verticalScrollBar()->maximum() : top);
  viewport()->update();
}

void HexList::SetShowTimes(bool on) {
  showTimes_ = on;
  viewport()->update();
}

QString HexList::Text(int line) const {
  if (line < 0 || line >= LineCount()) return {};
  const HexLine& l = lines_[static_cast<size_t>(line)];
  return HexLineText(ring_, l, showTimes_ && time_ ? time_(l.Tick) : QString());
}

void HexList::Select(int anchor, int current) {
  if (LineCount() == 0) return;
  anchor_ = std::clamp(anchor, 0, LineCount() - 1);
  current_ = std::clamp(current, 0, LineCount() - 1);
  if (current_ < TopLine()) verticalScrollBar()->setValue(current_);
  else if (current_ >= TopLine() + VisibleLines()) verticalScrollBar()->setValue(current_ - VisibleLines() + 1);
  viewport()->update();
}

QString HexList::SelectedText() const {
  if (current_ < 0) return {};
  const int from = std::min(anchor_ < 0 ? current_ : anchor_, current_);
  const int to = std::max(anchor_ < 0 ? current_ : anchor_, current_);
  QString s;
  for (int i = from; i <= to; ++i) s += Text(i) + QLatin1Char('\n');
  return s;
}

bool HexList::Find(const QString& text, bool backward) {
  const int n = LineCount();
  if (text.isEmpty() || n == 0) return false;
  const int from = current_ < 0 ? (backward ? n : -1) : current_;
  for (int step = 1; step <= n; ++step) {
    // The second modulo brings a negative remainder back into range: with 10 lines, one step back
    // from 0 gives 9. The current line itself is tried last, after the wrap.
    const int line = ((backward ? from - step : from + step) % n + n) % n;
    // The match is against the text as displayed, including offset or time and direction, so hex
    // bytes need the single spaces between them.
    if (Text(line).contains(text, Qt::CaseInsensitive)) {
      Select(line, line);
      return true;
    }
  }
  return false;
}

void HexList::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.fillRect(viewport()->rect(), palette().base());
  const int h = LineHeight();
  const int top = TopLine();
  const int from = std::min(anchor_ < 0 ? current_ : anchor_, current_);
  const int to = std::max(anchor_ < 0 ? current_ : anchor_, current_);
  // Goes one line past the whole visible ones, to fill a partly visible line at the bottom.
  for (int i = 0; i <= VisibleLines() && top + i < LineCount(); ++i) {
    const int line = top + i;
    const QRect place(0, i * h, viewport()->width(), h);
    const bool marked = current_ >= 0 && line >= from && line <= to;
    if (marked) p.fillRect(place, palette().highlight());
    const bool sent = lines_[static_cast<size_t>(line)].Sent;
    p.setPen(marked ? palette().highlightedText().color() : sent ? QColor(0, 0, 160) : palette().text().color());
    p.drawText(place.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, Text(line));
  }
}

void HexList::keyPressEvent(QKeyEvent* event) {
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  int to = current_ < 0 ? 0 : current_;
  switch (event->key()) {
    case Qt::Key_Up: --to; break;
    case Qt::Key_Down: ++to; break;
    case Qt::Key_PageUp: to -= VisibleLines(); break;
    case Qt::Key_PageDown: to += VisibleLines(); break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = LineCount() - 1; break;
    default:
      if (event->matches(QKeySequence::SelectAll)) return Select(0, LineCount() - 1);
      // The base class ignores keys it has no use for, so they travel up to HexView, which handles
      // Escape, Copy and Find.
      return QAbstractScrollArea::keyPressEvent(event);
  }
  // Without Shift both ends move together; with it the anchor stays and the selection stretches.
  Select(shift && anchor_ >= 0 ? anchor_ : to, to);
}

void HexList::mousePressEvent(QMouseEvent* event) {
  const int line = TopLine() + static_cast<int>(event->position().y()) / LineHeight();
  if (line >= LineCount()) return;
  Select((event->modifiers() & Qt::ShiftModifier) && anchor_ >= 0 ? anchor_ : line, line);
}

void HexList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateRange();
}

// Scroll values are lines, not pixels, so the whole viewport is repainted instead of being
// shifted.
void HexList::scrollContentsBy(int, int) { viewport()->update(); }

namespace {
// A few refreshes a second: the list is for reading, and the line must not wait for it.
constexpr int RefreshMs = 250;
}  // namespace

HexView::HexView(QWidget* owner, const TrafficRing& ring, std::function<QString(uint32_t)> time)
    : QWidget(owner, Qt::Window), ring_(ring) {
  setObjectName(QStringLiteral("HexView"));
  setWindowTitle(QStringLiteral("Quorvel hex view"));
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  find_ = new QLineEdit(this);
  find_->setPlaceholderText(QStringLiteral("hex (41 42) or text"));
  findButton_ = new QPushButton(QStringLiteral("&Find next"), this);
  copyButton_ = new QPushButton(QStringLiteral("&Copy"), this);
  bar->addWidget(find_, 1);
  bar->addWidget(findButton_);
  bar->addWidget(copyButton_);
  layout->addLayout(bar);
  list_ = new HexList(this, ring, std::move(time));
  layout->addWidget(list_, 1);
  note_ = new QLabel(this);
  layout->addWidget(note_);
  refresh_ = new QTimer(this);
  refresh_->setInterval(RefreshMs);
  connect(refresh_, &QTimer::timeout, this, [this] { Refresh(); });
  auto find = [this] {
    if (!list_->Find(find_->text(), false)) note_->setText(QStringLiteral("\"%1\" not found").arg(find_->text()));
    else note_->clear();
  };
  connect(findButton_, &QPushButton::clicked, this, find);
  connect(find_, &QLineEdit::returnPressed, this, find);
  connect(copyButton_, &QPushButton::clicked, this, [this] { Copy(); });
}

void HexView::Refresh() {
  // With no new bytes the lines would come out the same, so the rebuild is skipped.
  if (ring_.Total() == shownTotal_) return;
  shownTotal_ = ring_.Total();
  list_->SetLines(HexLines(ring_));
  // Only an empty note or an earlier byte count is replaced; a "not found" message stays until a
  // successful find clears it.
  if (note_->text().isEmpty() || note_->text().endsWith(QLatin1String("kept")))
    note_->setText(
        QStringLiteral("%1 bytes passed, the last %2 kept").arg(ring_.Total()).arg(ring_.Total() - ring_.Oldest()));
}

void HexView::Copy() const {
  const QString text = list_->SelectedText();
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void HexView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return (void)close();
  if (event->matches(QKeySequence::Copy)) return Copy();
  if (event->matches(QKeySequence::Find)) {
    find_->setFocus();
    find_->selectAll();
    return;
  }
  QWidget::keyPressEvent(event);
}

void HexView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Fills the list before the first timer tick, as nothing refreshes it while the window is
  // hidden.
  Refresh();
  refresh_->start();
}

void HexView::hideEvent(QHideEvent* event) {
  refresh_->stop();
  QWidget::hideEvent(event);
}

}  // namespace quorvel
