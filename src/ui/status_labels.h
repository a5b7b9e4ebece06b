// SPDX-License-Identifier: MIT
// Labels that blink, and labels that count: their repaints, twice and ten times a second, are
// most of what an idle window costs.
#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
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

// A plain-text label that paints its whole background itself (the window need not paint behind
// it), for text that changes often in a fixed-pitch font (the running times): each character at
// each place is laid out once, and a new text is painted by copying those pictures side by side. A picture stands for
// its character only where its ink keeps to the character's own columns of pixels, so the copies never meet; any other
// text or setting is painted as usual. It looks exactly as a QLabel with the same text, font and colours.
class CellLabel : public QLabel {
 public:
  explicit CellLabel(const QString& text = QString(), QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Look {
    QFont Font;
    QSize Size;
    double Ratio = 0;
    QRgb Background = 0, Foreground = 0;
    bool operator==(const Look&) const = default;
  };
  bool Plain() const;
  int Column(qsizetype place) const;
  QImage Cell(QChar c, qsizetype place, const QPalette& palette) const;

  Look look_;
  double advance_ = 0;            // each character's, in device pixels; 0 where cells cannot stand
  QHash<quint32, QImage> cells_;  // by place and character; a null picture: the ink strays
  QImage line_;                   // the cells of the text last painted, side by side
  QString lineText_;              // that text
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
