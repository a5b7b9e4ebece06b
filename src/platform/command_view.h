// The list control of the command window, as the command list logic sees it.
#pragma once

#include <string>

namespace quorvel {

class CommandView {
 public:
  virtual ~CommandView() = default;
  virtual bool IsVisible() const = 0;
  virtual int LineCount() const = 0;
  virtual void DeleteFirstLine() = 0;
  // One line of bytes (code page 437, control bytes included as they are).
  virtual void AddLine(const std::string& line) = 0;
  virtual void ScrollToBottom() = 0;
};

}  // namespace quorvel
