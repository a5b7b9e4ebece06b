// SPDX-License-Identifier: MIT
// TextView: the snapshot, the caret and selection, and the rows in sight painted by the screen's
// renderer in black on white.
#include "ui/text_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <vector>

#include "render/cell_render.h"
#include "surface/cp437.h"
#include "ui/key_translate.h"

namespace quorvel {
namespace {

// Shows a still copy of the terminal's text that can be selected, searched and copied while the
// screen goes on changing. Open copies the screen's rows as bytes into screen_; the history's rows
// are copied by TakeHistory when first asked for, and both blocks share one row length, width_.
// Rows are numbered through what is shown, history first, so SetWithHistory shifts caret, anchor
// and scroll position when it adds or removes that part. Caret moves by key or mouse and matches
// from Find go through Select, which clamps, scrolls and asks for a repaint.
constexpr int Cols = CellStore::Cols;
constexpr uint8_t Ink = 0;     // black
constexpr uint8_t Paper = 15;  // white
constexpr uint8_t Marked = 4;  // navy, behind selected characters
constexpr char16_t NoBreakSpace = 0x00A0;

// The no-break space becomes a plain one, so that copied text and a search for a space treat it as
// the blank it looks like.
QChar CharOf(uint8_t byte) {
  const char32_t u = Cp437ToUnicode(byte);
  return u == NoBreakSpace ? QChar(u' ') : QChar(static_cast<char16_t>(u));
}

// Takes the columns from up to, but not including, to. The string starts uninitialized, so the
// loop has to write each of its characters.
QString TextOf(const char* bytes, int from, int to) {
  QString s(to - from, Qt::Uninitialized);
  for (int c = from; c < to; ++c) s[c - from] = CharOf(static_cast<uint8_t>(bytes[c]));
  return s;
}

bool IsWordByte(uint8_t b) { return CharOf(b).isLetterOrNumber() || b == '_'; }

}  // namespace

TextView::TextView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameStyle(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The bar is hidden but still in use: its value is the top row in sight, read by TopRow and set
  // by ScrollToRow.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  // Every pixel is painted from the rows: the viewport need not clear itself first.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  verticalScrollBar()->setSingleStep(1);
  // Blank rows stand ready before the first Open, so that RowBytes has something to point into
  // when the view is painted empty.
  screen_.assign(static_cast<size_t>(Cols * CellStore::Rows), ' ');
}

// Without a wall function the column is off whatever the mode, which lets PutTime call wall_
// unchecked. The test has to come before the move empties the argument. Rows already copied keep
// their length: the column gets its room at the next Open.
void TextView::SetTimeColumn(TimeColumn mode, std::function<QString(uint32_t)> wall) {
  timeMode_ = wall ? mode : TimeColumn::Off;
  wall_ = std::move(wall);
}

// Fills one row's time field and moves previous on to this row's tick. A row without a tick stays
// blank and leaves previous alone, so the next difference spans it. With 5000 before and 6234 now
// the text is "+1.234"; with nothing before it is "+0.000".
void TextView::PutTime(char* out, std::optional<uint32_t> tick, std::optional<uint32_t>& previous) const {
  std::fill(out, out + TimeColumnWidth, ' ');
  if (!tick) return;
  QString text;
  if (timeMode_ == TimeColumn::Wall) {
    text = wall_(*tick);
  } else {
    // The unsigned difference: right across the tick count's wrap.
    const uint32_t ms = previous ? *tick - *previous : 0;
    text = QStringLiteral("+%1.%2").arg(ms / 1000).arg(ms % 1000, 3, 10, QLatin1Char('0'));
    text = text.rightJustified(TimeColumnWidth - 1, QLatin1Char(' '), true);
  }
  previous = tick;
  // One column less than the field, so a space always parts the time from the row's text.
  const QByteArray bytes = text.toLatin1().left(TimeColumnWidth - 1);
  std::copy(bytes.begin(), bytes.end(), out);
}

void TextView::Open(const CellStore& screen, const ScrollHistory* history) {
  // Clear runs first, while width_ and screen_ still agree; the new row length is set after it.
  Clear();
  const int time = timeMode_ == TimeColumn::Off ? 0 : TimeColumnWidth;
  width_ = Cols + time;
  screen_.assign(static_cast<size_t>(width_ * CellStore::Rows), ' ');
  // The newest tick in the history is what the first timed screen row is measured from, so its
  // difference is right even while the history is not shown.
  beforeScreen_.reset();
  if (history != nullptr && time > 0)
    for (int i = history->Size() - 1; i >= 0 && !beforeScreen_; --i) beforeScreen_ = history->TickAt(i);
  std::optional<uint32_t> previous = beforeScreen_;
  for (int row = 1; row <= CellStore::Rows; ++row) {
    char* out = screen_.data() + static_cast<size_t>((row - 1) * width_);
    if (time > 0) PutTime(out, screen.RowTick(row), previous);
    const CellStore::Row& cells = screen.RowCells(row);
    for (int c = 0; c < Cols; ++c) out[time + c] = static_cast<char>(cells[static_cast<size_t>(c)].Ch);
  }
  open_ = true;
  // The history is kept by pointer and read at the first TakeHistory, so it must live until then
  // or until Clear. Added() is noted now to tell later which rows came after the opening.
  source_ = history;
  historyEnd_ = history ? history->Added() : 0;
  UpdateScrollRange();
  ScrollToRow(0);
  viewport()->update();
}

void TextView::Clear() {
  std::fill(screen_.begin(), screen_.end(), ' ');
  // Swapping with an empty string gives the memory back, where clear() may keep it for the next
  // use.
  std::string().swap(history_);
  open_ = false;
  source_ = nullptr;
  historyTaken_ = false;
  withHistory_ = false;
  if (withHistoryAction_) withHistoryAction_->setChecked(false);
  anchor_ = caret_ = Place{};
  leftCol_ = 0;
  dragging_ = false;
  UpdateScrollRange();
  viewport()->update();
}

// Both sizes are divisors in VisibleRows and PlaceAt, hence at least 1.
void TextView::SetCellSize(int width, int height) {
  cellWidth_ = std::max(width, 1);
  cellHeight_ = std::max(height, 1);
  UpdateScrollRange();
  viewport()->update();
}

// The rows that were in the history when the view opened and are still kept: rows that
// scrolled in since were on the screen the view shows.
void TextView::TakeHistory() {
  if (historyTaken_) return;
  // Set before the checks, so that an absent or empty history is not looked at again until Clear.
  historyTaken_ = true;
  if (source_ == nullptr) return;
  // Rows are counted from the first ever added. With 500 added at the opening, 530 by now and the
  // oldest kept being 100, rows 100 to 499 are copied: 400 of them, the first at index 0.
  const uint64_t end = std::min(historyEnd_, source_->Added());
  const uint64_t oldest = source_->Oldest();
  if (end <= oldest) return;
  const int count = static_cast<int>(end - oldest);
  const int time = width_ - Cols;
  history_.resize(static_cast<size_t>(count) * static_cast<size_t>(width_));
  char* out = history_.data();
  std::optional<uint32_t> previous;
  for (int i = 0; i < count; ++i) {
    if (time > 0) PutTime(out, source_->TickAt(i), previous);
    out += time;
    const ScrollHistory::Row row = source_->At(i);
    for (int c = 0; c < Cols; ++c) *out++ = static_cast<char>(row[static_cast<size_t>(c)].Ch);
  }
}

// Adds or removes the history above the screen's rows and renumbers the places to match. With 200
// history rows, row 5 becomes 205 and back again; on removal a place inside the history has no row
// left and goes to the start.
void TextView::SetWithHistory(bool on) {
  if (on) TakeHistory();
  if (on == withHistory_) return;
  const int shift = static_cast<int>(history_.size() / static_cast<size_t>(width_));
  // Read before the range changes, since a shorter range would pull the scroll bar's value down
  // with it.
  const int top = TopRow();
  auto moved = [&](Place p) {
    if (on) return Place{p.Row + shift, p.Col};
    return p.Row < shift ? Place{0, 0} : Place{p.Row - shift, p.Col};
  };
  anchor_ = moved(anchor_);
  caret_ = moved(caret_);
  withHistory_ = on;
  if (withHistoryAction_) withHistoryAction_->setChecked(on);
  // The range must be set before scrolling, as the bar clamps a value to the range it has.
  UpdateScrollRange();
  // The screen's rows stay where they were in the view.
  ScrollToRow(on ? top + shift : std::max(top - shift, 0));
  viewport()->update();
}

// The row must lie between 0 and LineCount() - 1; nothing is checked here. The pointer holds until
// the block it points into is filled anew.
const char* TextView::RowBytes(int row) const {
  const int shown = HistoryShown();
  if (row < shown) return history_.data() + static_cast<size_t>(row) * static_cast<size_t>(width_);
  return screen_.data() + static_cast<size_t>(row - shown) * static_cast<size_t>(width_);
}

QString TextView::Line(int row) const {
  if (row < 0 || row >= LineCount()) return {};
  return TextOf(RowBytes(row), 0, width_);
}

QString TextView::Text() const {
  if (!open_) return {};
  return SelectedTextBetween(Place{0, 0}, Place{LineCount() - 1, width_});
}

// The places may come in either order, and the later one's column is left out. From row 3, column
// 10 to row 5, column 4 it gives row 3 from column 10 on, all of row 4 and the first four
// characters of row 5. Blanks at the ends of rows are kept, and so is the time column.
QString TextView::SelectedTextBetween(Place from, Place to) const {
  if (to < from) std::swap(from, to);
  QString s;
  s.reserve((to.Row - from.Row + 1) * (width_ + 1));
  for (int row = from.Row; row <= to.Row; ++row) {
    if (row > from.Row) s += QLatin1Char('\n');
    s += TextOf(RowBytes(row), row == from.Row ? from.Col : 0, row == to.Row ? to.Col : width_);
  }
  return s;
}

QString TextView::SelectedText() const { return HasSelection() ? SelectedTextBetween(anchor_, caret_) : QString(); }

// Whole rows only; one cut off at the bottom edge is not counted.
int TextView::VisibleRows() const { return std::max(viewport()->height() / cellHeight_, 1); }

void TextView::UpdateScrollRange() {
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(0, std::max(LineCount() - VisibleRows(), 0));
  bar->setPageStep(VisibleRows());
}

int TextView::TopRow() const { return verticalScrollBar()->value(); }

void TextView::ScrollToRow(int row) { verticalScrollBar()->setValue(row); }

// Scrolls no further than needed: with ten rows in sight from row 0, row 12 makes row 3 the top
// one.
void TextView::EnsureVisible(int row) {
  if (row < TopRow()) ScrollToRow(row);
  else if (row >= TopRow() + VisibleRows()) ScrollToRow(row - VisibleRows() + 1);
}

void TextView::Changed() { viewport()->update(); }

// The view is the screen's width: with the time column the rows reach past it, and the columns
// in sight follow the caret.
void TextView::EnsureColumnVisible(int col) {
  // No more than Cols columns count as in sight, since paintEvent draws no more. The caret may
  // stand just after the last of them: with 60 in sight from column 0, column 60 moves nothing and
  // column 70 makes 10 the first.
  const int shown = std::min(Cols, std::max(viewport()->width() / cellWidth_, 1));
  const int most = std::max(width_ - shown, 0);
  if (col < leftCol_) leftCol_ = col;
  else if (col > leftCol_ + shown) leftCol_ = col - shown;
  leftCol_ = std::clamp(leftCol_, 0, most);
}

// Places out of range are pulled in. A column may equal width_, the place after a row's last
// character.
void TextView::Select(Place anchor, Place caret) {
  auto fit = [this](Place p) {
    p.Row = std::clamp(p.Row, 0, LineCount() - 1);
    p.Col = std::clamp(p.Col, 0, width_);
    return p;
  };
  anchor_ = fit(anchor);
  caret_ = fit(caret);
  EnsureVisible(caret_.Row);
  EnsureColumnVisible(caret_.Col);
  Changed();
}

// Sets the places directly instead of through Select, which would scroll to the last row.
void TextView::SelectAll() {
  anchor_ = Place{0, 0};
  caret_ = Place{LineCount() - 1, width_};
  Changed();
}

void TextView::Copy() const {
  if (HasSelection()) QApplication::clipboard()->setText(SelectedText());
}

void TextView::MoveCaret(Place to, bool keepAnchor) { Select(keepAnchor ? anchor_ : to, to); }

TextView::Place TextView::PlaceAt(QPoint at) const {
  const int y = at.y();
  // Rounds down above the top edge too, where plain division would round towards zero. With
  // 16-pixel rows, y = -1 gives the row above the top one and y = -17 the second above, so a drag
  // past the edge scrolls.
  const int row = TopRow() + (y >= 0 ? y / cellHeight_ : -((cellHeight_ - 1 - y) / cellHeight_));
  // A press on a character's right half places the caret after it.
  const int col = leftCol_ + (at.x() + cellWidth_ / 2) / cellWidth_;
  return Place{std::clamp(row, 0, LineCount() - 1), std::clamp(col, 0, width_)};
}

// Looks for the text within single rows, forward from the selection's end or backward from its
// start, and selects what it finds. A lone match that is already selected is found again on the
// last step.
bool TextView::Find(const QString& text, bool backward, bool matchCase) {
  if (text.isEmpty()) return false;
  // The whole text is searched, the history included, in the view's order.
  const bool hadHistory = withHistory_;
  SetWithHistory(true);
  const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
  // Read after the history is in, because SetWithHistory has just renumbered both places.
  const Place from = backward ? std::min(anchor_, caret_) : std::max(anchor_, caret_);
  const int rows = LineCount();
  // Every row from the selection's, round the end, and at last the selection's row again for
  // the part of it on the other side.
  for (int step = 0; step <= rows; ++step) {
    // The remainder of a negative number is negative in C++, hence the second turn: with 25 rows,
    // going back 3 from row 2 gives -1, which becomes 24.
    const int row = ((backward ? from.Row - step : from.Row + step) % rows + rows) % rows;
    const QString line = Line(row);
    int col = -1;
    if (!backward) {
      col = static_cast<int>(line.indexOf(text, step == 0 ? from.Col : 0, cs));
      // Step 0 has already searched from this column on, so only a match before it is new.
      if (step == rows && col >= from.Col) col = -1;
    } else {
      // -1 means the row's end to lastIndexOf. At column 0 the call below is skipped for that
      // reason: from.Col - 1 would search the whole row instead of nothing.
      if (step > 0) col = static_cast<int>(line.lastIndexOf(text, -1, cs));
      else if (from.Col > 0) col = static_cast<int>(line.lastIndexOf(text, from.Col - 1, cs));
      if (step == rows && col < from.Col) col = -1;
    }
    if (col < 0) continue;
    int at = row;
    // A match on the screen's rows leaves a view without the history as it was.
    if (!hadHistory && row >= ScreenTop()) {
      // Worked out before the history is taken out, while row and ScreenTop() still count the same
      // rows.
      at = row - ScreenTop();
      SetWithHistory(false);
    }
    Select(Place{at, col}, Place{at, col + static_cast<int>(text.size())});
    return true;
  }
  // Nothing was selected on the way, so taking the history out again brings caret, anchor and
  // scroll position back to where they were.
  SetWithHistory(hadHistory);
  return false;
}

void TextView::SetCaretWidth(int pixels) {
  caretWidth_ = std::max(pixels, 0);
  Changed();
}

// Built at the first call and kept; until then withHistoryAction_ is null, which Clear and
// SetWithHistory check for.
QMenu* TextView::ContextMenu() {
  if (menu_ != nullptr) return menu_;
  menu_ = new QMenu(this);
  // The keys are the view's own (keyPressEvent); the menu only names them.
  QAction* copy = menu_->addAction(QStringLiteral("&Copy\tCtrl+C"), this, [this] { Copy(); });
  menu_->addAction(QStringLiteral("Select &All\tCtrl+A"), this, [this] { SelectAll(); });
  menu_->addSeparator();
  withHistoryAction_ = menu_->addAction(QStringLiteral("With &history\tCtrl+H"));
  withHistoryAction_->setCheckable(true);
  // triggered comes from the user's choice and not from setChecked, so the calls that keep the
  // tick in step do not lead back into SetWithHistory.
  connect(withHistoryAction_, &QAction::triggered, this, [this](bool on) { SetWithHistory(on); });
  connect(menu_, &QMenu::aboutToShow, this, [this, copy] {
    copy->setEnabled(HasSelection());
    withHistoryAction_->setChecked(withHistory_);
  });
  return menu_;
}

void TextView::paintEvent(QPaintEvent*) {
  const int top = TopRow();
  // One row more than fit whole, for the one cut off at the bottom edge.
  const int count = std::min(VisibleRows() + 1, LineCount() - top);
  const Place from = std::min(anchor_, caret_), to = std::max(anchor_, caret_);
  // Sized once and never grown, because shown keeps pointers to its elements until RenderRows has
  // run.
  std::vector<CellStore::Row> rows(static_cast<size_t>(std::max(count, 0)));
  std::vector<const CellStore::Row*> shown;
  shown.reserve(rows.size());
  for (int r = 0; r < count; ++r) {
    const int row = top + r;
    const char* bytes = RowBytes(row);
    CellStore::Row& cells = rows[static_cast<size_t>(r)];
    for (int c = 0; c < Cols; ++c) {
      const int at = leftCol_ + c;
      // Places compare by row, then column, and the end is left out: equal anchor and caret mark
      // nothing.
      const bool marked = Place{row, at} >= from && Place{row, at} < to;
      // In a narrow view leftCol_ + c can run past the row's end; those cells are blank instead of
      // read from the next row.
      const uint8_t byte = at < width_ ? static_cast<uint8_t>(bytes[at]) : uint8_t{' '};
      cells[static_cast<size_t>(c)] = Cell{byte, marked ? Paper : Ink, marked ? Marked : Paper, 0};
    }
    shown.push_back(&cells);
  }
  QPainter p(viewport());
  QImage picture;
  if (count > 0) {
    RenderRows(shown.data(), count, cellWidth_, cellHeight_, picture);
    p.drawImage(QPoint(0, 0), picture);
  }
  // The strips below and beside the picture are filled here, since an opaque viewport is not
  // cleared beforehand.
  const int below = std::max(count, 0) * cellHeight_;
  if (below < viewport()->height()) p.fillRect(0, below, viewport()->width(), viewport()->height() - below, Qt::white);
  if (Cols * cellWidth_ < viewport()->width())
    p.fillRect(Cols * cellWidth_, 0, viewport()->width() - Cols * cellWidth_, below, Qt::white);
  // Drawn last, over the picture, and only with the focus, which is why both focus events ask for
  // a repaint.
  if (caretWidth_ > 0 && hasFocus() && caret_.Row >= top && caret_.Row < top + count)
    p.fillRect((caret_.Col - leftCol_) * cellWidth_, (caret_.Row - top) * cellHeight_, caretWidth_, cellHeight_,
               Qt::black);
}

// Copy, select all and the history switch return before the caret is touched. The other keys work
// on a copy of the caret, which MoveCaret then applies, with Shift keeping the anchor. Left and
// Right cross from row to row; a key not listed is ignored, so that the parent widget gets it.
void TextView::keyPressEvent(QKeyEvent* event) {
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  // The letters by their place, on every layout, as the window's Ctrl keys.
  const uint16_t letter = ctrl ? VirtualKey(event->key(), event->modifiers(), event->nativeScanCode()) : 0;
  if (letter == 'C' || (ctrl && event->key() == Qt::Key_Insert)) return Copy();
  if (letter == 'A') return SelectAll();
  if (letter == 'H') return SetWithHistory(!withHistory_);
  Place to = caret_;
  const int last = LineCount() - 1;
  switch (event->key()) {
    case Qt::Key_Left:
      if (to.Col > 0) --to.Col;
      else if (to.Row > 0) to = Place{to.Row - 1, width_};
      break;
    case Qt::Key_Right:
      if (to.Col < width_) ++to.Col;
      else if (to.Row < last) to = Place{to.Row + 1, 0};
      break;
    case Qt::Key_Up: to.Row = std::max(to.Row - 1, 0); break;
    case Qt::Key_Down: to.Row = std::min(to.Row + 1, last); break;
    case Qt::Key_PageUp: to.Row = std::max(to.Row - VisibleRows(), 0); break;
    case Qt::Key_PageDown: to.Row = std::min(to.Row + VisibleRows(), last); break;
    case Qt::Key_Home: to = ctrl ? Place{0, 0} : Place{to.Row, 0}; break;
    case Qt::Key_End: to = ctrl ? Place{last, width_} : Place{to.Row, width_}; break;
    default: event->ignore(); return;
  }
  MoveCaret(to, shift);
}

void TextView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return event->ignore();
  dragging_ = true;
  MoveCaret(PlaceAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void TextView::mouseMoveEvent(QMouseEvent* event) {
  // The button is checked as well as the flag, so a release that never reached the view does not
  // leave the drag going.
  if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return event->ignore();
  // Past the top or bottom edge the place found lies beyond the rows in sight: the view follows.
  MoveCaret(PlaceAt(event->position().toPoint()), true);
}

void TextView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return event->ignore();
  dragging_ = false;
}

void TextView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return event->ignore();
  const QPoint point = event->position().toPoint();
  const int row = PlaceAt(point).Row;
  const char* bytes = RowBytes(row);
  // The cell under the pointer, without PlaceAt's rounding: with 8-pixel cells x = 7 is still
  // column 0 here, where PlaceAt gives 1. The clamp to width_ - 1 keeps bytes[from] inside the
  // row.
  int from = std::clamp(leftCol_ + point.x() / cellWidth_, 0, width_ - 1), to = from;
  if (IsWordByte(static_cast<uint8_t>(bytes[from]))) {
    while (from > 0 && IsWordByte(static_cast<uint8_t>(bytes[from - 1]))) --from;
    while (to < width_ && IsWordByte(static_cast<uint8_t>(bytes[to]))) ++to;
  } else {
    to = from + 1;
  }
  // With the flag off, moves before the button is let go do not change the selection just made.
  dragging_ = false;
  Select(Place{row, from}, Place{row, to});
}

void TextView::contextMenuEvent(QContextMenuEvent* event) { ContextMenu()->popup(event->globalPos()); }

void TextView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A new height changes VisibleRows, and with it the last row that can be on top.
  UpdateScrollRange();
}

// Called when the scroll bar's value changes, so ScrollToRow needs no repaint of its own. The rows
// are painted anew, not shifted as pixels.
void TextView::scrollContentsBy(int, int) { viewport()->update(); }

void TextView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  Changed();
}

void TextView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  Changed();
}

}  // namespace quorvel
