// SPDX-License-Identifier: MIT
// The list control of the command window, as the command list logic sees it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

class CommandView {
 public:
  virtual ~CommandView() = default;
  virtual bool IsVisible() const = 0;
  virtual int LineCount() const = 0;
  virtual void DeleteFirstLine() = 0;
  // One line of bytes (code page 437, control bytes included as they are).
  virtual void AddLine(const std::string& line) = 0;
  // A report line in its parts: number (already taken modulo 1000000), tag and the reported
  // bytes. A view that shows only some lines builds the text (ReportLineText) of those alone.
  virtual void AddReport(int32_t number, const char* tag, const std::string& text) {
    AddLine(ReportLineText(number, tag, text));
  }
  virtual void ScrollToBottom() = 0;

  // The bytes of a report line: the number through "%.6d  ", the tag, the text.
  static std::string ReportLineText(int32_t number, std::string_view tag, std::string_view text);
};

}  // namespace quorvel
