// SPDX-License-Identifier: MIT
// Text upload paced by the peer's echo, from the clipboard or a file.
#pragma once

#include <string>

#include "engine/terminal_state.h"

namespace quorvel {

// Upload the clipboard's text, or a file the user picks. Both refuse (false) while an upload runs;
// otherwise they have done their part, whether or not anything was started (true).
bool UploadClipboard(TerminalState& st);
bool UploadFile(TerminalState& st);
void StartUpload(TerminalState& st, const std::string& text);
// Starts an upload of a text that is normalised already, taking it over.
void BeginUpload(TerminalState& st, std::string&& normalised);
// The upload pacer's tick: sends the next byte or line once the peer allows it.
void PacerTick(TerminalState& st);
void FinishUploadIfDone(TerminalState& st);
void CancelUpload(TerminalState& st);

// The upload normalisation: CR LF runs to CR, LF to CR, other control bytes removed.
std::string NormaliseUpload(const std::string& text);
// A file's bytes turned into upload text where they lie: the text up to its first NUL read as
// lines, each ended by CR (a last line without a line end gets one), control bytes removed.
void FileTextToUpload(std::string& bytes);

}  // namespace quorvel
