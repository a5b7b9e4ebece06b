// SPDX-License-Identifier: MIT
// The bytes of a command window report line.
#include "platform/command_view.h"

#include <cstdio>

namespace quorvel {

std::string CommandView::ReportLineText(int32_t number, std::string_view tag, std::string_view text) {
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%.6d  ", static_cast<int>(number));
  std::string line;
  line.reserve(static_cast<size_t>(n) + tag.size() + text.size());
  line.append(digits, static_cast<size_t>(n)).append(tag).append(text);
  return line;
}

}  // namespace quorvel
