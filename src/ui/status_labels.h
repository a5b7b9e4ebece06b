// SPDX-License-Identifier: MIT
// Labels that blink: their repaints twice a second are most of what an idle window costs.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace quorvel {

// A plain-text label that keeps the picture of each of its last two looks, so that blinking
// between two colours repaints by copying a picture instead of laying out its text again. It
// looks exactly as a QLabel with the same text, font, alignment and colours.
class CachedLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Look {
    QString Text;
    QSize Size;
    double Ratio = 0;
    QRgb Background = 0, Foreground = 0;
    QFont Font;
    int Alignment = 0;
    bool Enabled = false;
    bool operator==(const Look&) const = default;
  };
  Look Current(const QPalette& palette) const;
  QPixmap Picture(const Look& look, const QPalette& palette) const;

  Look looks_[2];
  QPixmap pictures_[2];
  int older_ = 0;  // which of the two goes when a third look comes
};

// The cursor mark: a label whose caption measures the cell and whose text is coloured as its
// background, so a paint is the background alone and the caption is never laid out. It blinks
// by going out (clear, the screen showing through) and lighting again, not by hiding and
// showing: each show asks the X server where the pointer is, a round trip and two more
// wake-ups a blink while the pointer rests over the window. While out it lets the pointer
// through, as a hidden control does.
class CursorMark : public QLabel {
 public:
  using QLabel::QLabel;
  void SetLit(bool lit);
  bool Lit() const { return lit_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool lit_ = true;
};

// A plain-text label of the window's, named for the tests and the layout (Label may be
// CachedLabel).
template <typename Label = QLabel>
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QFont& font) {
  auto* label = new Label(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setFont(font);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace quorvel
