// SPDX-License-Identifier: MIT
// CachedLabel and CursorMark: the status line's blinking labels, painted cheaply.
#include "ui/status_labels.h"

#include <QPainter>
#include <QStyle>

namespace quorvel {

CachedLabel::Look CachedLabel::Current(const QPalette& palette) const {
  return {text(),
          size(),
          devicePixelRatioF(),
          palette.color(backgroundRole()).rgba(),
          palette.color(foregroundRole()).rgba(),
          font(),
          static_cast<int>(alignment()),
          isEnabled()};
}

// What QLabel paints for plain text without a frame, margin or indent, over the background the
// window fills in for it.
QPixmap CachedLabel::Picture(const Look& look, const QPalette& palette) const {
  QPixmap picture(look.Size * look.Ratio);
  picture.setDevicePixelRatio(look.Ratio);
  picture.fill(palette.color(backgroundRole()));
  QPainter p(&picture);
  p.setFont(font());
  const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
  style()->drawItemText(&p, contentsRect(), static_cast<int>(align) | Qt::TextHideMnemonic, palette, isEnabled(),
                        text(), foregroundRole());
  return picture;
}

void CachedLabel::paintEvent(QPaintEvent* event) {
  // Anything a plain picture cannot stand for is painted as usual.
  if (textFormat() != Qt::PlainText || frameWidth() != 0 || margin() != 0 || indent() > 0 || wordWrap() ||
      !autoFillBackground()) {
    QLabel::paintEvent(event);
    return;
  }
  // Finding the palette asks which window is active: it is looked up once a paint.
  const QPalette shown = palette();
  const Look look = Current(shown);
  int slot = looks_[0] == look && !pictures_[0].isNull() ? 0 : looks_[1] == look && !pictures_[1].isNull() ? 1 : -1;
  if (slot < 0) {
    slot = older_;
    looks_[slot] = look;
    pictures_[slot] = Picture(look, shown);
  }
  older_ = 1 - slot;
  QPainter(this).drawPixmap(0, 0, pictures_[slot]);
}

void CursorMark::SetLit(bool lit) {
  if (lit == lit_) return;
  lit_ = lit;
  // Without its own background the mark is clear, and what lies under it is painted instead;
  // the change asks for the repaint.
  setAutoFillBackground(lit);
  // Out, it is no control, as a hidden mark was: presses and moves go to what lies under it.
  setAttribute(Qt::WA_TransparentForMouseEvents, !lit);
}

void CursorMark::paintEvent(QPaintEvent* event) {
  if (!lit_) return;
  const QPalette shown = palette();
  if (autoFillBackground() && shown.color(foregroundRole()) == shown.color(backgroundRole())) return;
  QLabel::paintEvent(event);
}

}  // namespace quorvel
