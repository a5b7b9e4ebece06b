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

// A file's bytes read as lines and joined again with CR LF after each line.
std::string FileTextAsLines(const std::string& bytes);
// The upload normalisation: CR LF runs to CR, LF to CR, other control bytes removed.
std::string NormaliseUpload(const std::string& text);
// A file's bytes turned into upload text where they lie: NormaliseUpload(FileTextAsLines(bytes)).
void FileTextToUpload(std::string& bytes);

}  // namespace quorvel
