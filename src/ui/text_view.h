// SPDX-License-Identifier: MIT
// The text view (Memo1): a snapshot of the screen's 24 rows as selectable text, drawn in the
// screen's own glyphs, with the history above them when the user asks for it. Only the rows in
// sight are ever drawn, so a long history opens as fast as the screen alone.
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "surface/cell_store.h"
#include "surface/history.h"
#include "ui/user_settings.h"

class QAction;
class QMenu;

namespace quorvel {

class TextView final : public QAbstractScrollArea {
 public:
  // A place between characters: row of the view, column 0..Width() (Width() = after the last).
  struct Place {
    int Row = 0;
    int Col = 0;
    auto operator<=>(const Place&) const = default;
  };

  explicit TextView(QWidget* parent);

  // Takes the screen's rows; the history's rows are taken when first shown, as they were now.
  void Open(const CellStore& screen, const ScrollHistory* history);
  // Lets the rows go; the view holds nothing.
  void Clear();
  // The cell size of the glyphs: one row of the view is one cell high.
  void SetCellSize(int width, int height);
  // Each row starts with when its first character arrived (TimeColumnWidth columns, blank for a
  // row with no time): the time of day that wall gives a tick, or the time since the timed row
  // before. Taken at the next Open; Off shows the rows as they are.
  static constexpr int TimeColumnWidth = 13;
  void SetTimeColumn(TimeColumn mode, std::function<QString(uint32_t tick)> wall);
  // The columns of a row: the screen's 80, and the time column when shown.
  int Width() const { return width_; }
  // The first column in sight: with the time column the rows are wider than the view.
  int LeftCol() const { return leftCol_; }

  // The history above the screen's rows: off whenever the view opens (Ctrl+H, the view's menu).
  bool WithHistory() const { return withHistory_; }
  void SetWithHistory(bool on);

  int LineCount() const { return HistoryShown() + CellStore::Rows; }
  // The view's row of the screen's first row.
  int ScreenTop() const { return HistoryShown(); }
  // A row's characters as text (a no-break space reads as a blank, as typed text would have it).
  QString Line(int row) const;
  // Every row, joined by line feeds.
  QString Text() const;
  // The view's top row (scrolled to with the wheel, the keys or a find).
  int TopRow() const;
  void ScrollToRow(int row);

  Place Caret() const { return caret_; }
  Place Anchor() const { return anchor_; }
  void Select(Place anchor, Place caret);
  bool HasSelection() const { return anchor_ != caret_; }
  QString SelectedText() const;
  void SelectAll();
  void Copy() const;
  // The place under a point of the view.
  Place PlaceAt(QPoint at) const;
  // Selects the next (or previous) occurrence from the selection, round the end; the history
  // is searched too, and shown when the match lies in it. False when nothing matches.
  bool Find(const QString& text, bool backward, bool matchCase);
  // 0 hides the caret.
  void SetCaretWidth(int pixels);

  QMenu* ContextMenu();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int HistoryShown() const {
    return withHistory_ ? static_cast<int>(history_.size() / static_cast<size_t>(width_)) : 0;
  }
  // The time column's text for a row; previous holds the last timed row's tick and is moved on.
  void PutTime(char* out, std::optional<uint32_t> tick, std::optional<uint32_t>& previous) const;
  void EnsureColumnVisible(int col);
  void TakeHistory();
  QString SelectedTextBetween(Place from, Place to) const;
  const char* RowBytes(int row) const;
  int VisibleRows() const;
  void UpdateScrollRange();
  void MoveCaret(Place to, bool keepAnchor);
  void EnsureVisible(int row);
  void Changed();

  std::string screen_;   // 24 rows of 80 bytes
  std::string history_;  // rows of 80 bytes, oldest first, once taken
  bool open_ = false;
  const ScrollHistory* source_ = nullptr;
  uint64_t historyEnd_ = 0;  // the number of the first row not in the history when the view opened
  bool historyTaken_ = false;
  bool withHistory_ = false;
  int cellWidth_ = 8;
  int cellHeight_ = 12;
  int caretWidth_ = 1;
  TimeColumn timeMode_ = TimeColumn::Off;
  std::function<QString(uint32_t)> wall_;
  int width_ = CellStore::Cols;
  int leftCol_ = 0;
  // The tick of the last timed history row before the screen, for the screen's first delta.
  std::optional<uint32_t> beforeScreen_;
  Place anchor_;
  Place caret_;
  bool dragging_ = false;
  QAction* withHistoryAction_ = nullptr;
  QMenu* menu_ = nullptr;
};

}  // namespace quorvel
