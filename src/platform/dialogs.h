// SPDX-License-Identifier: MIT
// Modal dialogs the system opens. Timers keep ticking while one is open.
#pragma once

#include <optional>
#include <string>

namespace quorvel {

// Save asks for a log's name, SaveRecording for a session recording's.
enum class FileDialogKind { Open, Save, SaveRecording };

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // One-line prompt for a port name; true on OK, and only then is text replaced by what was
  // typed. The text is in the file names' encoding (it opens a device file), not code page 437.
  virtual bool InputQuery(const std::string& caption, const std::string& prompt, std::string& text) = 0;
  // Message box; a CR in the text starts a new line.
  virtual void ShowMessage(const std::string& text) = 0;
  // The open or save dialog; the chosen path, or nothing on cancel.
  virtual std::optional<std::string> ChooseFile(FileDialogKind kind) = 0;
};

}  // namespace quorvel
