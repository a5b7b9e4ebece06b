// SPDX-License-Identifier: MIT
// FindBar: a line to type into, previous and next, and the search through the text view.
#include "ui/text_view_find.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

#include "ui/text_view.h"

namespace quorvel {

FindBar::FindBar(TextView& view) : QFrame(&view), view_(view) {
  setObjectName(QStringLiteral("FindBar"));
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setAutoFillBackground(true);
  Edit = new QLineEdit(this);
  Edit->setPlaceholderText(QStringLiteral("find"));
  Edit->setMinimumWidth(160);
  Previous = new QToolButton(this);
  Previous->setText(QStringLiteral("\u25B2"));
  Previous->setToolTip(QStringLiteral("previous (Shift+Enter)"));
  Next = new QToolButton(this);
  Next->setText(QStringLiteral("\u25BC"));
  Next->setToolTip(QStringLiteral("next (Enter)"));
  MatchCase = new QCheckBox(QStringLiteral("Aa"), this);
  MatchCase->setToolTip(QStringLiteral("match case"));
  auto* close = new QToolButton(this);
  close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  close->setToolTip(QStringLiteral("close (Esc)"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->setSpacing(2);
  for (QWidget* w : {static_cast<QWidget*>(Edit), static_cast<QWidget*>(Previous), static_cast<QWidget*>(Next),
                     static_cast<QWidget*>(MatchCase), static_cast<QWidget*>(close)})
    layout->addWidget(w);
  QObject::connect(Previous, &QToolButton::clicked, this, [this] { Find(true); });
  QObject::connect(Next, &QToolButton::clicked, this, [this] { Find(false); });
  QObject::connect(close, &QToolButton::clicked, this, [this] { Close(); });
  // The buttons leave the keyboard in the line.
  for (QWidget* w : {static_cast<QWidget*>(Previous), static_cast<QWidget*>(Next), static_cast<QWidget*>(MatchCase),
                     static_cast<QWidget*>(close)})
    w->setFocusPolicy(Qt::NoFocus);
  Edit->installEventFilter(this);
  hide();
}

void FindBar::Open() {
  adjustSize();
  move(view_.width() - width(), 0);
  show();
  raise();
  Edit->setFocus();
  Edit->selectAll();
}

void FindBar::Close() {
  hide();
  view_.setFocus();
}

bool FindBar::Find(bool backward) { return view_.Find(Edit->text(), backward, MatchCase->isChecked()); }

void FindBar::keyPressEvent(QKeyEvent* event) {
  event->accept();
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: Find(event->modifiers() & Qt::ShiftModifier); break;
    case Qt::Key_F:
      if (event->modifiers() & Qt::ControlModifier) Edit->selectAll();
      break;
    default: break;
  }
}

// The line's own handling of Enter and Esc is not the bar's: they come to the bar first.
bool FindBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched != Edit || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter && key->key() != Qt::Key_Escape) return false;
  if (event->type() == QEvent::KeyPress) keyPressEvent(key);
  else keyReleaseEvent(key);
  return true;
}

// Esc closes on release: released after the keyboard went back to the text view, it would close
// the text view too.
void FindBar::keyReleaseEvent(QKeyEvent* event) {
  event->accept();
  if (event->key() == Qt::Key_Escape && !event->isAutoRepeat()) Close();
}

}  // namespace quorvel
