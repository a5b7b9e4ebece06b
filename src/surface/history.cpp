// SPDX-License-Identifier: MIT
// ScrollHistory: a ring of entries over a ring of cells; the oldest row goes when either is full.
#include "surface/history.h"

#include <algorithm>
#include <cstring>

namespace quorvel {

size_t ScrollHistory::MemoryBound(int limit) {
  const size_t rows = static_cast<size_t>(std::max(limit, 0));
  return rows * (sizeof(Entry) + sizeof(Row));
}

void ScrollHistory::SetLimit(int rows) {
  rows = std::max(rows, 0);
  if (rows == limit_) return;
  // Rare (a setting changed): the newest rows that fit, pushed again into a ring of the new size.
  ScrollHistory fresh(rows);
  for (int i = std::max(0, Size() - rows); i < Size(); ++i) fresh.Push(At(i), TickAt(i));
  fresh.added_ = added_;
  *this = std::move(fresh);
}

void ScrollHistory::CopyOut(size_t at, Cell* to, size_t n) const {
  const size_t first = std::min(n, capacity_ - at);
  std::memcpy(to, &arena_[at], first * sizeof(Cell));
  std::memcpy(to + first, &arena_[0], (n - first) * sizeof(Cell));
}

void ScrollHistory::PopOldest() {
  if (++head_ == entries_.size()) head_ = 0;
  --count_;
}

void ScrollHistory::PushGrowing(const Row& row, CellStore::Span written, Cell tail, std::optional<uint32_t> tick) {
  if (limit_ == 0) return;
  ++added_;
  const size_t limit = static_cast<size_t>(limit_);
  if (!arena_) {
    // Taken with the first row: a history that is never used costs nothing.
    capacity_ = limit * CellStore::Cols;
    arena_.reset(new Cell[capacity_]);
  }
  // The arena holds limit whole rows, so the newest limit rows always fit: writing on round the
  // ring overwrites only cells of rows that have gone.
  if (count_ == limit) PopOldest();
  const size_t from = std::min<size_t>(written.From, CellStore::Cols);
  const size_t length =
      written.To >= from && from < CellStore::Cols ? std::min<size_t>(written.To, CellStore::Cols - 1) - from + 1 : 0;
  CopyIn(write_, row.data() + from, length);
  Entry* entry;
  if (entries_.size() < limit) {
    // Growth by doubling, but never past the limit.
    if (entries_.size() == entries_.capacity())
      entries_.reserve(std::min(limit, std::max<size_t>(64, entries_.size() * 2)));
    entry = &entries_.emplace_back();
  } else {
    const size_t at = head_ + count_;
    entry = &entries_[at >= limit ? at - limit : at];
  }
  // Field by field into its place: an entry made on the stack and copied whole stalls on the copy.
  entry->Offset = static_cast<uint32_t>(write_);
  entry->From = static_cast<uint8_t>(from);
  entry->Length = static_cast<uint8_t>(length);
  entry->Tail = tail;
  entry->Timed = tick.has_value();
  entry->Tick = tick.value_or(0);
  ++count_;
  write_ += length;
  if (write_ >= capacity_) write_ -= capacity_;
}

void ScrollHistory::Push(const Row& row, std::optional<uint32_t> tick) {
  const Cell tail = row[CellStore::Cols - 1];
  size_t to = CellStore::Cols;
  while (to > 0 && row[to - 1] == tail) --to;
  size_t from = 0;
  while (from < to && row[from] == tail) ++from;
  CellStore::Span written;
  if (from < to) written = {static_cast<uint8_t>(from), static_cast<uint8_t>(to - 1)};
  Push(row, written, tail, tick);
}

ScrollHistory::Row ScrollHistory::At(int i) const {
  const Entry& e = EntryAt(static_cast<size_t>(i));
  Row row;
  row.fill(e.Tail);
  CopyOut(e.Offset, row.data() + e.From, e.Length);
  return row;
}

void ScrollHistory::Clear() {
  entries_.clear();
  entries_.shrink_to_fit();
  arena_.reset();
  head_ = count_ = capacity_ = write_ = 0;
}

}  // namespace quorvel
