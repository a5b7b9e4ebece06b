// SPDX-License-Identifier: MIT
// TForm2 and the CommandView over its RichEdit1.
#include "ui/Unit2.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <deque>
#include <utility>

#include "surface/cp437.h"

namespace quorvel {

namespace {

constexpr int SyncDelayMs = 16;
constexpr int GapToMain = 4;
constexpr size_t ShownLineBytes = 1024;

// A long report costs no more to show than a short one: its first KiB and how much is left
// out. The log and the released text keep every byte.
std::string ShownPart(const std::string& line, size_t fullSize) {
  if (fullSize <= ShownLineBytes) return line;
  return line.substr(0, ShownLineBytes) + " ... (" + std::to_string(fullSize - ShownLineBytes) + " more bytes)";
}

constexpr const char* ControlNames[33] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
                                          "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                                          "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",  "DEL"};

// Whether the font draws every control picture (U+2400..U+241F, U+2421) itself; Debian's desktop
// fonts mostly do not, and a missing picture shows as the same empty box for every byte.
bool HasControlPictures(const QFont& font) {
  const QFontMetrics fm(font);
  for (char32_t c = 0x2400; c <= 0x2421; ++c)
    if (c != 0x2420 && !fm.inFontUcs4(c)) return false;
  return true;
}

// An entry as one line of UTF-8 text: control bytes as their pictures where the font has them,
// else by name in angle brackets as the list already writes <ESC> and <DLE>.
std::string EntryText(const std::string& line, bool pictures) {
  if (pictures) return Cp437ToUtf8ControlPictures(line);
  std::string out, run;
  for (char c : line) {
    const auto b = static_cast<uint8_t>(c);
    if (b >= 0x20 && b != 0x7F) {
      run += c;
      continue;
    }
    out += Cp437ToUtf8(run) + "<" + ControlNames[b == 0x7F ? 32 : b] + ">";
    run.clear();
  }
  return out + Cp437ToUtf8(run);
}

// While a flood replaces the whole list between two frames nobody can read the lines as they
// pass; drawing them at a slower pace leaves the time to the terminal.
constexpr int FloodSyncDelayMs = 50;
// More new lines than this in one frame, with none of the old ones left, make a flood.
constexpr size_t FloodLines = 100;

// One line of the list as it was handed over: a report in its parts (Tag set) or a plain line.
struct ListEntry {
  int32_t Number = 0;
  const char* Tag = nullptr;
  std::string Text;  // no more than can be shown
  size_t Cut = 0;    // bytes of the text not kept

  void Keep(int32_t number, const char* tag, const std::string& text) {
    Number = number;
    Tag = tag;
    Text.assign(text, 0, std::min(text.size(), ShownLineBytes));
    Cut = text.size() - Text.size();
  }
};

// The text RichEdit1 shows for a line; built only for lines that reach the control. Control
// bytes shown readably, so that one entry stays one line.
QString DisplayLine(const ListEntry& e, bool pictures) {
  const std::string bytes = e.Tag ? CommandView::ReportLineText(e.Number, e.Tag, e.Text) : e.Text;
  return QString::fromStdString(EntryText(ShownPart(bytes, bytes.size() + e.Cut), pictures));
}

// The lines of the list in the order they came, oldest first, counted from the start of the
// session: line n stays at slot n modulo the capacity, so that taking a line in and letting one
// go cost no allocation once the list has its size.
class LineRing {
 public:
  uint64_t First() const { return first_; }
  uint64_t End() const { return end_; }
  size_t Size() const { return static_cast<size_t>(end_ - first_); }
  const ListEntry& At(uint64_t n) const { return slots_[Slot(n)]; }
  void PopFront() {
    if (first_ < end_) ++first_;
  }
  ListEntry& PushBack() {
    if (Size() == slots_.size()) Grow();
    return slots_[Slot(end_++)];
  }

 private:
  size_t Slot(uint64_t n) const { return static_cast<size_t>(n & (slots_.size() - 1)); }
  void Grow() {
    std::vector<ListEntry> bigger(slots_.empty() ? 1024 : slots_.size() * 2);
    for (uint64_t n = first_; n < end_; ++n)
      bigger[static_cast<size_t>(n & (bigger.size() - 1))] = std::move(slots_[Slot(n)]);
    slots_ = std::move(bigger);
  }

  std::vector<ListEntry> slots_;
  uint64_t first_ = 0;
  uint64_t end_ = 0;
};

// The list as the command list sees it, kept as handed over and shown in RichEdit1 at most once
// per display frame, as one edit of the document. Only lines that reach the document are ever
// formatted: when a flood has replaced every line since the last frame, the frame shows the
// lines in view at the bottom, and the rest of the list follows once a frame brings nothing new.
class ListView final : public CommandView {
 public:
  ListView(TForm2& form, QPlainTextEdit& edit) : form_(form), edit_(edit), pictures_(HasControlPictures(edit.font())) {
    sync_.setSingleShot(true);
    sync_.setInterval(SyncDelayMs);
    QObject::connect(&sync_, &QTimer::timeout, &edit_, [this] {
      pending_ = false;
      if (form_.isVisible()) Sync(false);
    });
  }
  bool IsVisible() const override { return form_.isVisible(); }
  int LineCount() const override { return static_cast<int>(lines_.Size()); }
  void DeleteFirstLine() override {
    lines_.PopFront();
    Schedule();
  }
  void AddLine(const std::string& line) override {
    lines_.PushBack().Keep(0, nullptr, line);
    Schedule();
  }
  void AddReport(int32_t number, const char* tag, const std::string& text) override {
    lines_.PushBack().Keep(number, tag, text);
    Schedule();
  }
  void ScrollToBottom() override {
    scroll_ = true;
    Schedule();
  }

  // Brings the document up to the list, as one edit with the control's redraw held; complete
  // says whether lines out of view may wait for a quieter frame.
  void Sync(bool complete) {
    sync_.stop();
    pending_ = false;
    const bool fresh = docEnd_ < lines_.End();
    const bool stale = docFirst_ < lines_.First();
    const bool behind = docFirst_ > lines_.First();
    if (!fresh && !stale && !behind && !scroll_) return;
    const QScrollBar* bar = edit_.verticalScrollBar();
    const bool atBottom = bar->value() == bar->maximum();
    edit_.setUpdatesEnabled(false);
    QTextCursor cursor(edit_.document());
    cursor.beginEditBlock();
    bool flooded = false;
    if (docEnd_ <= lines_.First()) {
      // Nothing in the document is in the list any more: start again, after a flood at the tail.
      ClearDocument(cursor);
      flooded = !complete && lines_.Size() > FloodLines;
      docFirst_ = docEnd_ = flooded ? lines_.End() - std::min<uint64_t>(lines_.Size(), RowsInView()) : lines_.First();
    } else if (stale) {
      RemoveFromTop(cursor, static_cast<int>(lines_.First() - docFirst_));
    }
    if (docEnd_ < lines_.End()) Append(cursor, lines_.End());
    // The lines above the view, once the flood allows it (or at once when asked).
    const bool prepend = docFirst_ > lines_.First() && (complete || !fresh);
    if (prepend) Prepend(cursor);
    cursor.endEditBlock();
    if (std::exchange(scroll_, false) || (prepend && atBottom)) ScrollDown();
    edit_.setUpdatesEnabled(true);
    sync_.setInterval(flooded ? FloodSyncDelayMs : SyncDelayMs);
    if (docFirst_ > lines_.First()) Schedule();
  }

 private:
  void Schedule() {
    if (pending_) return;
    pending_ = true;
    sync_.start();
  }

  uint64_t RowsInView() const {
    const int spacing = std::max(1, edit_.fontMetrics().lineSpacing());
    return static_cast<uint64_t>(edit_.viewport()->height() / spacing + 2);
  }

  QString Joined(uint64_t from, uint64_t to) const {
    QString text;
    for (uint64_t n = from; n < to; ++n) {
      if (n > from) text += QLatin1Char('\n');
      text += DisplayLine(lines_.At(n), pictures_);
    }
    return text;
  }

  void ClearDocument(QTextCursor& cursor) {
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  }

  void RemoveFromTop(QTextCursor& cursor, int count) {
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, count);
    cursor.removeSelectedText();
    docFirst_ += static_cast<uint64_t>(count);
  }

  void Append(QTextCursor& cursor, uint64_t to) {
    cursor.movePosition(QTextCursor::End);
    cursor.insertText((docEnd_ > docFirst_ ? QStringLiteral("\n") : QString()) + Joined(docEnd_, to));
    docEnd_ = to;
  }

  void Prepend(QTextCursor& cursor) {
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(Joined(lines_.First(), docFirst_) + (docEnd_ > docFirst_ ? QStringLiteral("\n") : QString()));
    docFirst_ = lines_.First();
  }

  void ScrollDown() { edit_.verticalScrollBar()->setValue(edit_.verticalScrollBar()->maximum()); }

  TForm2& form_;
  QPlainTextEdit& edit_;
  bool pictures_;
  LineRing lines_;
  uint64_t docFirst_ = 0;  // the document shows the lines docFirst_ .. docEnd_ - 1
  uint64_t docEnd_ = 0;
  bool scroll_ = false;
  bool pending_ = false;
  QTimer sync_;
};

}  // namespace

QPoint BesidePosition(const QRect& main, const QSize& own, const QRect& screen) {
  const int rightOfMain = main.right() + 1 + GapToMain, leftOfMain = main.left() - GapToMain - own.width();
  const int belowMain = main.bottom() + 1 + GapToMain, aboveMain = main.top() - GapToMain - own.height();
  const QPoint candidates[] = {
      {rightOfMain, main.top()}, {leftOfMain, main.top()}, {main.left(), belowMain}, {main.left(), aboveMain}};
  for (QPoint at : candidates) {
    // Slid along the main window's edge into the screen, if that is all it takes.
    at.setX(std::clamp(at.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - own.width())));
    at.setY(std::clamp(at.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - own.height())));
    const QRect placed(at, own);
    if (screen.contains(placed) && !placed.intersects(main)) return at;
  }
  return {screen.right() + 1 - own.width(), screen.bottom() + 1 - own.height()};
}

TForm2::TForm2() : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setWindowTitle(QStringLiteral("VT and GFX  Commands"));
  // Showing the list must not take the keyboard from the terminal window.
  setAttribute(Qt::WA_ShowWithoutActivating);
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPixelSize(11);
  setFont(font);
  RichEdit1 = new QPlainTextEdit(this);
  RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
  RichEdit1->setGeometry(0, 0, ClientWidth, ClientHeight);
  RichEdit1->setReadOnly(true);
  RichEdit1->setUndoRedoEnabled(false);
  RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
  RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFixedSize(ClientWidth, ClientHeight);
  view_ = std::make_unique<ListView>(*this, *RichEdit1);
}

TForm2::~TForm2() = default;

void TForm2::FlushList() { static_cast<ListView&>(*view_).Sync(true); }

void TForm2::PlaceBeside(const QWidget& main) {
  if (placed_ || main.screen() == nullptr) return;
  placed_ = true;
  // Title bar and borders as the main window has them (none without a window manager).
  const QSize frame = main.frameGeometry().size() - main.size();
  move(BesidePosition(main.frameGeometry(), size() + frame, main.screen()->availableGeometry()));
  placedAt_ = pos();
}

void TForm2::FollowMain(const QWidget& main) {
  if (!placed_ || pos() != placedAt_) return;
  placed_ = false;
  PlaceBeside(main);
}

void TForm2::showEvent(QShowEvent* event) {
  FlushList();
  QWidget::showEvent(event);
}

}  // namespace quorvel
