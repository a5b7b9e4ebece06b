// SPDX-License-Identifier: MIT
// The hex view (Alt+V): the bytes received and sent, in order, from a bounded ring of the most
// recent ones, as lines of offset (or time), direction, hex and printable text, with find and copy.
#pragma once

#include <QAbstractScrollArea>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/traffic_tap.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace quorvel {

// The ring: the last Capacity bytes that passed both ways, each run of one direction with the
// tick its chunk passed at. A chunk costs one copy into the ring and one entry.
class TrafficRing final : public TrafficTap {
 public:
  static constexpr size_t DefaultCapacity = size_t{1} << 20;
  explicit TrafficRing(size_t capacity = DefaultCapacity) : capacity_(capacity) {}

  void Passed(bool sent, uint32_t tick, const uint8_t* bytes, size_t count) override;

  struct Chunk {
    uint64_t Start;  // the offset of its first byte among all that ever passed
    uint64_t End;
    uint32_t Tick;
    bool Sent;
  };
  // Bytes that ever passed; the oldest still kept.
  uint64_t Total() const { return total_; }
  uint64_t Oldest() const { return total_ > capacity_ ? total_ - capacity_ : 0; }
  uint8_t At(uint64_t offset) const { return bytes_[offset % capacity_]; }
  // The chunks still (partly) kept, oldest first.
  const std::deque<Chunk>& Chunks() const { return chunks_; }

 private:
  size_t capacity_;
  std::unique_ptr<uint8_t[]> bytes_;  // taken with the first byte
  uint64_t total_ = 0;
  std::deque<Chunk> chunks_;
};

// One line of the view: up to 16 bytes of one direction.
struct HexLine {
  uint64_t Offset;
  uint32_t Tick;
  uint8_t Count;
  bool Sent;
};
inline constexpr int HexLineBytes = 16;
// The lines of what the ring keeps, a new line at each change of direction.
std::vector<HexLine> HexLines(const TrafficRing& ring);
// "00001230  RX  41 42 ...  AB..", or with time the time instead of the offset.
QString HexLineText(const TrafficRing& ring, const HexLine& line, const QString& time);

// The list itself: only the lines in sight are drawn.
class HexList final : public QAbstractScrollArea {
 public:
  HexList(QWidget* parent, const TrafficRing& ring, std::function<QString(uint32_t)> time);
  void SetLines(std::vector<HexLine> lines);
  void SetShowTimes(bool on);
  int LineCount() const { return static_cast<int>(lines_.size()); }
  QString Text(int line) const;
  // The lines selected (anchor to current), the current one alone when no range.
  int Current() const { return current_; }
  void Select(int anchor, int current);
  QString SelectedText() const;
  int TopLine() const;
  int VisibleLines() const;
  // The next line from the current one holding text, round the end; false when none does.
  bool Find(const QString& text, bool backward);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void UpdateRange();
  int LineHeight() const;

  const TrafficRing& ring_;
  std::function<QString(uint32_t)> time_;
  bool showTimes_ = false;
  std::vector<HexLine> lines_;
  int anchor_ = -1;
  int current_ = -1;
};

class HexView final : public QWidget {
 public:
  // time gives a tick's time of day.
  HexView(QWidget* owner, const TrafficRing& ring, std::function<QString(uint32_t)> time);
  void SetShowTimes(bool on) { list_->SetShowTimes(on); }
  // Takes what the ring holds now; while open, the view does so a few times a second at most.
  void Refresh();
  HexList* List() const { return list_; }
  QLineEdit* FindText() const { return find_; }
  QPushButton* FindButton() const { return findButton_; }
  QPushButton* CopyButton() const { return copyButton_; }
  QLabel* Note() const { return note_; }
  void Copy() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  const TrafficRing& ring_;
  HexList* list_;
  QLineEdit* find_;
  QPushButton* findButton_;
  QPushButton* copyButton_;
  QLabel* note_;
  QTimer* refresh_;
  uint64_t shownTotal_ = ~uint64_t{0};
};

}  // namespace quorvel
