// The rows that left the top of the screen, oldest first, in a ring of a bounded length: each
// keeps its bytes, colours and style as the screen last showed them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "surface/cell_store.h"

namespace quorvel {

class ScrollHistory {
 public:
  using Row = CellStore::Row;
  static constexpr int DefaultLimit = 10000;
  // Memory per kept row; the ring never holds more than Limit rows.
  static constexpr size_t RowBytes = sizeof(Row);

  explicit ScrollHistory(int limit = DefaultLimit) { SetLimit(limit); }

  // The number of rows kept (0 switches the history off and lets its memory go). A shorter
  // limit keeps the newest rows.
  void SetLimit(int rows);
  int Limit() const { return limit_; }
  int Size() const { return static_cast<int>(rows_.size()); }
  // Rows ever added: the number of the next row. A row's number never changes, so a view can
  // hold its place while rows arrive and the oldest fall out.
  uint64_t Added() const { return added_; }
  // The number of the oldest row still kept.
  uint64_t Oldest() const { return added_ - rows_.size(); }

  // Adds a row as the newest; the oldest goes once the ring is full. Constant time.
  void Push(const Row& row);
  // Row i, 0 = the oldest kept, Size()-1 = the newest.
  const Row& At(int i) const { return rows_[(head_ + static_cast<size_t>(i)) % rows_.size()]; }
  void Clear();

 private:
  void Linearize();

  std::vector<Row> rows_;  // the ring: rows_[head_] is the oldest once it is full
  size_t head_ = 0;
  int limit_ = 0;
  uint64_t added_ = 0;
};

}  // namespace quorvel
