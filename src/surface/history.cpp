// ScrollHistory: a ring of rows that grows up to its limit and then overwrites the oldest.
#include "surface/history.h"

#include <algorithm>

namespace quorvel {

void ScrollHistory::Linearize() {
  std::rotate(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(head_), rows_.end());
  head_ = 0;
}

void ScrollHistory::SetLimit(int rows) {
  rows = std::max(rows, 0);
  Linearize();
  if (static_cast<int>(rows_.size()) > rows)
    rows_.erase(rows_.begin(), rows_.begin() + (static_cast<std::ptrdiff_t>(rows_.size()) - rows));
  limit_ = rows;
  if (rows_.capacity() > static_cast<size_t>(limit_)) rows_.shrink_to_fit();
}

void ScrollHistory::Push(const Row& row) {
  if (limit_ == 0) return;
  ++added_;
  const size_t limit = static_cast<size_t>(limit_);
  if (rows_.size() < limit) {
    // Growth by doubling, but never past the limit: the memory stays bounded by it.
    if (rows_.size() == rows_.capacity()) rows_.reserve(std::min(limit, std::max<size_t>(64, rows_.size() * 2)));
    rows_.push_back(row);
    return;
  }
  rows_[head_] = row;
  head_ = head_ + 1 == limit ? 0 : head_ + 1;
}

void ScrollHistory::Clear() {
  rows_.clear();
  rows_.shrink_to_fit();
  head_ = 0;
}

}  // namespace quorvel
