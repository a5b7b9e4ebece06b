// SPDX-License-Identifier: MIT
// The log command: a file created empty that character output appends the text stream to.
#include "transfer/log_file.h"

#include <optional>

#include "platform/dialogs.h"
#include "platform/text_file.h"

namespace quorvel {

void ToggleLog(TerminalState& st) {
  if (st.Logging) {
    CloseLog(st);
  } else if (st.SysDialogs && st.Files) {
    const std::optional<std::string> path = st.SysDialogs->ChooseFile(FileDialogKind::Save);
    if (path) {
      try {
        CloseLog(st);  // a file left behind by a failed write is let go first
        std::unique_ptr<TextFile> file = st.Files->Create(*path);
        // Logging only once the file exists: the pump keeps feeding bytes while the dialog is open.
        if (file) {
          st.LogFile = std::move(file);
          st.Logging = true;
        }
      } catch (...) {
        CloseLog(st);
      }
    }
  }
}

bool StartLog(TerminalState& st, const std::string& path, bool append) {
  CloseLog(st);
  if (st.Files == nullptr) return false;
  std::unique_ptr<TextFile> file = append ? st.Files->Append(path) : st.Files->Create(path);
  if (!file) return false;
  st.LogFile = std::move(file);
  st.Logging = true;
  return true;
}

void CloseLog(TerminalState& st) {
  // Off first, so nothing is written to a file that is being closed.
  st.Logging = false;
  if (!st.LogFile) return;
  try {
    st.LogFile->Close();
  } catch (...) {
    // A fault while closing leaves the log off all the same.
  }
  st.LogFile.reset();
}

}  // namespace quorvel
