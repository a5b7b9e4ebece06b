// TForm2 and the CommandView over its RichEdit1.
#include "ui/Unit2.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "platform/cp437.h"

namespace quorvel {

namespace {

constexpr int SyncDelayMs = 16;
constexpr int GapToMain = 4;
constexpr size_t ShownLineBytes = 1024;

// A long report costs no more to show than a short one: its first KiB and how much is left
// out. The log and the released text keep every byte.
std::string ShownPart(const std::string& line) {
  if (line.size() <= ShownLineBytes) return line;
  return line.substr(0, ShownLineBytes) + " ... (" + std::to_string(line.size() - ShownLineBytes) + " more bytes)";
}

constexpr const char* ControlNames[33] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI", "DLE",
    "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US", "DEL"};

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

// The list as the command list sees it, shown in RichEdit1 at most once per display frame: a
// burst of reports then costs one edit of the document, not one per line.
class ListView final : public CommandView {
 public:
  ListView(TForm2& form, QPlainTextEdit& edit)
      : form_(form), edit_(edit), pictures_(HasControlPictures(edit.font())) {
    sync_.setSingleShot(true);
    sync_.setInterval(SyncDelayMs);
    QObject::connect(&sync_, &QTimer::timeout, &edit_, [this] { Sync(); });
  }
  bool IsVisible() const override { return form_.isVisible(); }
  int LineCount() const override { return shownLines_ - removals_ + static_cast<int>(additions_.size()); }
  void DeleteFirstLine() override {
    if (removals_ < shownLines_) ++removals_;
    else if (!additions_.isEmpty()) additions_.removeFirst();
    Schedule();
  }
  // Control bytes shown readably, so that one entry stays one line.
  void AddLine(const std::string& line) override {
    additions_ << QString::fromStdString(EntryText(ShownPart(line), pictures_));
    Schedule();
  }
  void ScrollToBottom() override {
    scroll_ = true;
    Schedule();
  }

  // Applies what changed since the last time, as one edit with the control's redraw held.
  void Sync() {
    sync_.stop();
    if (removals_ == 0 && additions_.isEmpty() && !scroll_) return;
    edit_.setUpdatesEnabled(false);
    QTextCursor cursor(edit_.document());
    cursor.beginEditBlock();
    if (removals_ > 0) {
      if (removals_ == shownLines_) cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
      else cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, removals_);
      cursor.removeSelectedText();
      shownLines_ -= removals_;
      removals_ = 0;
    }
    if (!additions_.isEmpty()) {
      cursor.movePosition(QTextCursor::End);
      cursor.insertText((shownLines_ > 0 ? QStringLiteral("\n") : QString()) + additions_.join('\n'));
      shownLines_ += static_cast<int>(additions_.size());
      additions_.clear();
    }
    cursor.endEditBlock();
    if (std::exchange(scroll_, false)) edit_.verticalScrollBar()->setValue(edit_.verticalScrollBar()->maximum());
    edit_.setUpdatesEnabled(true);
  }

 private:
  void Schedule() {
    if (!sync_.isActive()) sync_.start();
  }

  TForm2& form_;
  QPlainTextEdit& edit_;
  bool pictures_;
  int shownLines_ = 0;  // lines in the document (an empty document still has one empty block)
  int removals_ = 0;    // of those, how many go at the next sync
  QStringList additions_;
  bool scroll_ = false;
  QTimer sync_;
};

}  // namespace

QPoint BesidePosition(const QRect& main, const QSize& own, const QRect& screen) {
  const int rightOfMain = main.right() + 1 + GapToMain, leftOfMain = main.left() - GapToMain - own.width();
  const int belowMain = main.bottom() + 1 + GapToMain, aboveMain = main.top() - GapToMain - own.height();
  const QPoint candidates[] = {{rightOfMain, main.top()}, {leftOfMain, main.top()},
                               {main.left(), belowMain}, {main.left(), aboveMain}};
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

void TForm2::FlushList() { static_cast<ListView&>(*view_).Sync(); }

void TForm2::PlaceBeside(const QWidget& main) {
  if (std::exchange(placed_, true) || main.screen() == nullptr) return;
  // Title bar and borders as the main window has them (none without a window manager).
  const QSize frame = main.frameGeometry().size() - main.size();
  const QPoint at = BesidePosition(main.frameGeometry(), size() + frame, main.screen()->availableGeometry());
  move(at);
}

void TForm2::showEvent(QShowEvent* event) {
  FlushList();
  QWidget::showEvent(event);
}

}  // namespace quorvel
