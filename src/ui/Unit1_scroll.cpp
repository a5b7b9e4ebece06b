// SPDX-License-Identifier: MIT
// TForm1's scrollback, beside the text screen's procedures: the history fed by the screen's store, the
// wheel's view into it, the text view's find bar, and the key map on Alt+H.
#include <QLabel>
#include <QWheelEvent>

#include "ui/Unit1.h"
#include "ui/key_map.h"
#include "ui/layer_view.h"
#include "ui/text_view.h"
#include "ui/text_view_find.h"

namespace quorvel {
void TForm1::BuildScrollBack() {
  st_.Screen.SetHistory(&history_);
  ScrollMarker = new QLabel(this);
  ScrollMarker->setObjectName(QStringLiteral("ScrollMarker"));
  ScrollMarker->setTextFormat(Qt::PlainText);
  ScrollMarker->setAttribute(Qt::WA_TransparentForMouseEvents);
  QPalette p = ScrollMarker->palette();
  p.setColor(QPalette::Window, QColor(255, 255, 160));
  p.setColor(QPalette::WindowText, Qt::black);
  ScrollMarker->setPalette(p);
  ScrollMarker->setAutoFillBackground(true);
  ScrollMarker->setContentsMargins(4, 1, 4, 1);
  ScrollMarker->hide();
  TextViewFind = new FindBar(*Memo1);
}

void TForm1::SetHistoryLimit(int rows) {
  history_.SetLimit(rows);
  ShowScrollBack();
}

void TForm1::ScrollView(int rows) {
  if (rows == 0) return;
  view_.ScrollBy(rows);
  ShowScrollBack();
}

void TForm1::ReturnToLive() {
  if (!view_.Active()) return;
  view_.ToLive();
  ShowScrollBack();
}

// While the view is back in the history the overlay and the cursor mark, which belong to the live
// screen, stay hidden; the live screen goes on taking data beneath.
void TForm1::ShowScrollBack() {
  if (!view_.Active()) {
    wheel_.Reset();
    if (!ScrollMarker->isHidden()) {
      Image1->ShowBack(nullptr);
      ScrollMarker->hide();
      Cursor->show();
      PlaceCursorMark();
    }
    return;
  }
  Image1->ShowBack(&view_.Render());
  Cursor->hide();
  const uint64_t fresh = view_.NewRows();
  QString text = QStringLiteral("\u2191 %1 rows back").arg(view_.RowsBack());
  if (fresh > 0) text += QStringLiteral(", %1 new").arg(fresh);
  ScrollMarker->setText(text);
  ScrollMarker->adjustSize();
  ScrollMarker->move(Image1->x() + Image1->width() - ScrollMarker->width(), Image1->y());
  if (ScrollMarker->isHidden()) {
    ScrollMarker->show();
    ScrollMarker->stackUnder(Cursor);
  }
}

void TForm1::wheelEvent(QWheelEvent* event) {
  event->accept();
  if (PanelOpen() || TextViewOpen() || !Image1->geometry().contains(event->position().toPoint())) return;
  ScrollView(
      wheel_.Take(event->angleDelta(), event->pixelDelta(), event->modifiers() & Qt::ShiftModifier, CellHeight(st_)));
}

bool TForm1::KeyMapOpen() const { return KeyMap != nullptr && KeyMap->isVisible(); }

void TForm1::ToggleKeyMap() {
  if (KeyMap == nullptr) KeyMap = new KeyMapWindow(this);
  KeyMap->Toggle();
}

}  // namespace quorvel
