// SPDX-License-Identifier: MIT
// The rows that left the top of the screen, oldest first, in a ring of a bounded length: each
// keeps its bytes, colours and style as the screen last showed them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "surface/cell_store.h"

namespace quorvel {

// A row is kept as the cells written since its last erase and the blank around them, so a mostly
// empty row costs a few bytes: a flood of short lines stays about as fast with the history.
class ScrollHistory {
 public:
  using Row = CellStore::Row;
  static constexpr int DefaultLimit = 10000;

  explicit ScrollHistory(int limit = DefaultLimit) : limit_(limit < 0 ? 0 : limit) {}

  // The number of rows kept (0 switches the history off and lets its memory go). A shorter
  // limit keeps the newest rows.
  void SetLimit(int rows);
  int Limit() const { return limit_; }
  int Size() const { return static_cast<int>(count_); }
  // Rows ever added: the number of the next row. A row's number never changes, so a view can
  // hold its place while rows arrive and the oldest fall out.
  uint64_t Added() const { return added_; }
  // The number of the oldest row still kept.
  uint64_t Oldest() const { return added_ - count_; }
  // The most memory the ring takes at a limit, whatever the rows hold.
  static size_t MemoryBound(int limit);

  // Adds a row as the newest; the oldest goes once the ring is full. Constant time: the cells
  // outside written must all equal tail (CellStore::Written and Tail say which they are).
  // tick is when the row's first character arrived (CellStore::RowTick), nothing when unknown.
  void Push(const Row& row, CellStore::Span written, Cell tail, std::optional<uint32_t> tick = std::nullopt) {
    // Once the ring is full (the usual case) a push is a few stores, here where the store calls it.
    if (count_ == 0 || count_ != static_cast<size_t>(limit_)) return PushGrowing(row, written, tail, tick);
    ++added_;
    Entry& e = entries_[head_];
    if (++head_ == count_) head_ = 0;
    const size_t from = written.From < CellStore::Cols ? written.From : CellStore::Cols;
    const size_t to = written.To < CellStore::Cols ? written.To : CellStore::Cols - 1;
    const size_t length = from <= to ? to - from + 1 : 0;
    e.Offset = static_cast<uint32_t>(write_);
    e.From = static_cast<uint8_t>(from);
    e.Length = static_cast<uint8_t>(length);
    e.Tail = tail;
    e.Timed = tick.has_value();
    e.Tick = tick.value_or(0);
    CopyIn(write_, row.data() + from, length);
    write_ += length;
    if (write_ >= capacity_) write_ -= capacity_;
  }
  // The same for any row, its blank found by looking.
  void Push(const Row& row, std::optional<uint32_t> tick = std::nullopt);
  // Row i, 0 = the oldest kept, Size()-1 = the newest.
  Row At(int i) const;
  // When row i's first character arrived; nothing when that is not known.
  std::optional<uint32_t> TickAt(int i) const {
    const Entry& e = EntryAt(static_cast<size_t>(i));
    return e.Timed ? std::optional<uint32_t>(e.Tick) : std::nullopt;
  }
  void Clear();

 private:
  struct Entry {
    uint32_t Offset;  // first cell in the arena
    uint8_t From;     // 0-based column of the first cell kept
    uint8_t Length;   // cells kept; the rest of the row is Tail
    bool Timed;       // Tick holds the row's arrival
    Cell Tail;
    uint32_t Tick;
  };
  const Entry& EntryAt(size_t i) const { return entries_[(head_ + i) % entries_.size()]; }
  void PushGrowing(const Row& row, CellStore::Span written, Cell tail, std::optional<uint32_t> tick);
  void PopOldest();
  void CopyIn(size_t at, const Cell* from, size_t n) {
    const size_t first = n < capacity_ - at ? n : capacity_ - at;
    Cell* to = &arena_[at];
    for (size_t i = 0; i < first; ++i) to[i] = from[i];
    for (size_t i = first; i < n; ++i) arena_[i - first] = from[i];
  }
  void CopyOut(size_t at, Cell* to, size_t n) const;

  // entries_ is a ring of up to limit_ entries, entries_[head_] the oldest once it is full; the
  // cells lie in arena_, a ring of limit_ whole rows of cells, in the order of the entries.
  std::vector<Entry> entries_;
  size_t head_ = 0;
  size_t count_ = 0;
  std::unique_ptr<Cell[]> arena_;
  size_t capacity_ = 0;  // cells of arena_
  size_t write_ = 0;     // where the next row's cells go
  int limit_;
  uint64_t added_ = 0;
};

}  // namespace quorvel
