// SPDX-License-Identifier: MIT
// CachedLabel, CellLabel and CursorMark: the status line's blinking and counting labels, painted
// cheaply.
#include "ui/status_labels.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <cstring>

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

CellLabel::CellLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

bool CellLabel::Plain() const {
  return textFormat() == Qt::PlainText && frameWidth() == 0 && margin() == 0 && indent() <= 0 && !wordWrap() &&
         isEnabled() && layoutDirection() == Qt::LeftToRight && alignment() == (Qt::AlignLeft | Qt::AlignVCenter);
}

// The first column of device pixels that belongs to the character at a place.
int CellLabel::Column(qsizetype place) const {
  return static_cast<int>(std::floor(static_cast<double>(place) * advance_ + 1e-6));
}

// The label as QLabel paints it with the character at its place and only spaces before it (in
// a fixed-pitch font the character lands where it does in any text); null when any of its ink
// lies outside the character's columns.
QImage CellLabel::Cell(QChar c, qsizetype place, const QPalette& palette) const {
  QPixmap picture(look_.Size * look_.Ratio);
  picture.setDevicePixelRatio(look_.Ratio);
  const QColor back = palette.color(backgroundRole());
  picture.fill(back);
  {
    QPainter p(&picture);
    p.setFont(font());
    style()->drawItemText(&p, contentsRect(), static_cast<int>(alignment()) | Qt::TextHideMnemonic, palette, true,
                          QString(place, QLatin1Char(' ')) + c, foregroundRole());
  }
  const QImage image = picture.toImage().convertToFormat(QImage::Format_RGB32);
  const int from = Column(place), to = Column(place + 1);
  const QRgb clear = back.rgb() | 0xFF000000u;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if ((x < from || x >= to) && (line[x] | 0xFF000000u) != clear) return QImage();
  }
  return image;
}

void CellLabel::paintEvent(QPaintEvent* event) {
  const QString shown = text();
  QPainter p(this);
  // Finding the palette asks which window is active: it is looked up once a paint.
  const QPalette palette = this->palette();
  const QBrush back = palette.brush(backgroundRole());
  // The scale the picture is painted at: the screen's, or a grab's.
  const QTransform scale = p.deviceTransform();
  const double ratio = scale.m11();
  const bool whole = scale.type() <= QTransform::TxScale && ratio == scale.m22() && ratio >= 1 &&
                     scale.dx() == std::floor(scale.dx()) && scale.dy() == std::floor(scale.dy());
  const Look look{font(), size(), ratio, back.color().rgba(), palette.color(foregroundRole()).rgba()};
  if (!(look == look_)) {
    look_ = look;
    cells_.clear();
    line_ = QImage();
    advance_ = QFontInfo(font()).fixedPitch() ? QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' ')) * ratio : 0;
  }
  bool cells =
      whole && Plain() && back.style() == Qt::SolidPattern && back.isOpaque() && advance_ > 0 && shown.size() <= 0xFFFF;
  for (qsizetype i = 0; cells && i < shown.size(); ++i) {
    const QChar c = shown[i];
    const quint32 key = static_cast<quint32>(i) << 16 | c.unicode();
    auto found = cells_.find(key);
    if (found == cells_.end()) {
      // Only the font's own printable Latin-1 characters, as wide as a space: another face's
      // character would move the whole line.
      const QFontMetricsF metrics(font());
      const bool own = c.unicode() > 0x20 && c.unicode() < 0x7F && metrics.inFont(c) &&
                       metrics.horizontalAdvance(c) * ratio == advance_;
      found = cells_.insert(key, own ? Cell(c, i, palette) : QImage());
    }
    cells = !found->isNull();
  }
  if (!cells) {
    // As a label that fills its background (an opaque widget's is never filled for it).
    p.fillRect(rect(), back);
    p.end();
    QLabel::paintEvent(event);
    return;
  }
  // Only the places whose character changed are copied in, a row of pixels at a time; places
  // past the end of a shorter text go back to the background.
  if (line_.isNull()) {
    line_ = QImage(look.Size * ratio, QImage::Format_RGB32);
    line_.fill(back.color());
    line_.setDevicePixelRatio(ratio);
    lineText_.clear();
  }
  for (qsizetype i = 0; i < std::max(shown.size(), lineText_.size()); ++i) {
    if (i < shown.size() && i < lineText_.size() && shown[i] == lineText_[i]) continue;
    const int from = std::min(Column(i), line_.width()), to = std::min(Column(i + 1), line_.width());
    const int bytes = (to - from) * 4;
    if (i >= shown.size()) {
      for (int y = 0; y < line_.height(); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(line_.scanLine(y)) + from, to - from, back.color().rgb());
      continue;
    }
    const QImage& cell = cells_.find(static_cast<quint32>(i) << 16 | shown[i].unicode()).value();
    for (int y = 0; y < line_.height(); ++y)
      std::memcpy(line_.scanLine(y) + from * 4, cell.constScanLine(y) + from * 4, static_cast<size_t>(bytes));
  }
  lineText_ = shown;
  p.drawImage(QPointF(0, 0), line_);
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
