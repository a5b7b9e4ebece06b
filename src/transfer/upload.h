// Text upload paced by the peer's echo, from the clipboard or a file.
#pragma once

#include <string>

#include "engine/terminal_state.h"

namespace quorvel {

// Outcome of a paste or load click: whether the control panel closes afterwards.
enum class PanelAfter { Close, StayOpen };

PanelAfter SpeedButton4Click(TerminalState& st);
PanelAfter SpeedButton5Click(TerminalState& st);
void StartUpload(TerminalState& st, const std::string& text);
void Timer4Timer(TerminalState& st);
void FinishUploadIfDone(TerminalState& st);
void CancelUpload(TerminalState& st);

// A file's bytes read as lines and joined again with CR LF after each line.
std::string FileTextAsLines(const std::string& bytes);
// The upload normalisation: CR LF runs to CR, LF to CR, other control bytes removed.
std::string NormaliseUpload(const std::string& text);

}  // namespace quorvel
