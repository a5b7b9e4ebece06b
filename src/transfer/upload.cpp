// SPDX-License-Identifier: MIT
// Text upload: the paste and load commands, the normalisation and the echo-paced sender.
#include "transfer/upload.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "platform/pacer_timer.h"
#include "platform/text_file.h"
#include "serial/serial_port.h"
#include "serial/tx_unsent.h"

namespace quorvel {
namespace {

constexpr char Cr = '\r';
constexpr char Lf = '\n';

constexpr int64_t CharModeWindowMs = 500;  // at most this since LastPassTick: character mode
constexpr int64_t QuietAfterCrMs = 300;    // character mode: quiet needed before the byte after a CR
constexpr int64_t LineQuietMs = 30;        // line mode: quiet must exceed this
constexpr int32_t CharModeInterval = 3;
constexpr int32_t AfterCrInterval = 300;
constexpr int32_t LineModeInterval = 10;
constexpr int32_t AfterUploadInterval = 100;
constexpr size_t LinePieceBytes = 64 * 1024;

// A finished or cancelled text can be hundreds of megabytes: clear() would keep them all.
void ReleaseUploadText(TerminalState& st) { std::string().swap(st.UploadText); }

void SetPacerInterval(TerminalState& st, int32_t ms) {
  if (st.Pacer) st.Pacer->SetInterval(ms);
}

// Quiet on the line: since the last reception, or since a write that went out late was taken
// whole, whichever came later; the echo of a late line comes after its last byte.
int64_t QuietMs(const TerminalState& st) {
  return std::min(ElapsedSince(st, st.LastRxTick), ElapsedSince(st, st.TxUnsent.DrainedTick));
}

// A write counts as made once its last byte has gone. One the device took whole moves the
// upload on at once; one left partly unsent moves it on at the first tick after TxUnsent has gone.
void Advance(TerminalState& st, int32_t pos, int32_t next) {
  // Only advance the upload that was written from, should a nested loop have replaced it.
  if (st.UploadPos != pos) return;
  if (!HasUnsent(st)) {
    st.UploadPos = next;
    return;
  }
  st.UploadSentTo = next;
  st.UploadSentDrops = st.TxUnsent.Drops;
}

// While a write's unsent bytes wait for the device nothing more is sent (false). Once it has gone
// the upload moves on; if the port let it go unsent, the write is made again after a connect.
bool SettleLastWrite(TerminalState& st) {
  if (st.UploadSentTo == 0) return true;
  if (st.TxUnsent.Drops != st.UploadSentDrops) {
    st.UploadSentTo = 0;
    return true;
  }
  if (HasUnsent(st)) return false;
  st.UploadPos = std::exchange(st.UploadSentTo, 0);
  if (st.LastSent == static_cast<uint8_t>(Cr) && ElapsedSince(st, st.LastPassTick) <= CharModeWindowMs)
    SetPacerInterval(st, AfterCrInterval);
  FinishUploadIfDone(st);
  return false;
}

// Character mode: one byte per tick, held back after a CR until the peer has been quiet.
void CharacterModeStep(TerminalState& st) {
  SetPacerInterval(st, CharModeInterval);
  if (st.LastSent == static_cast<uint8_t>(Cr) && QuietMs(st) < QuietAfterCrMs) return;
  const int32_t pos = st.UploadPos;
  const char byte = st.UploadText[static_cast<size_t>(pos - 1)];
  st.LastSent = static_cast<uint8_t>(byte);
  if (!WritePort(st, std::string_view(&byte, 1))) return;
  const bool whole = !HasUnsent(st);
  Advance(st, pos, pos + 1);
  if (byte == Cr && whole) SetPacerInterval(st, AfterCrInterval);
}

// Line mode: one line per tick, once the echo of the previous line has gone quiet. A line
// longer than LinePieceBytes goes in pieces of that size on following ticks, so that no tick
// hands the port more than that; only its first piece waits for quiet.
void LineModeStep(TerminalState& st) {
  SetPacerInterval(st, LineModeInterval);
  if (!st.UploadInLine && QuietMs(st) <= LineQuietMs) return;
  const int32_t pos = st.UploadPos;
  const size_t from = static_cast<size_t>(pos - 1);
  // Written from the text itself: a long line is neither searched to its end nor copied.
  const std::string_view window = std::string_view(st.UploadText).substr(from, LinePieceBytes);
  const size_t cr = window.find(Cr);
  const std::string_view piece = cr == std::string_view::npos ? window : window.substr(0, cr + 1);
  st.LastSent = static_cast<uint8_t>(piece.back());
  if (!WritePort(st, piece)) return;
  st.UploadInLine = cr == std::string_view::npos && from + piece.size() < st.UploadText.size();
  Advance(st, pos, pos + static_cast<int32_t>(piece.size()));
}

}  // namespace

// Equal to: replace the first CR LF by CR and search again from the start until none is left;
// then every LF becomes CR; then every byte below 32 other than CR goes. Repeating the search
// from the start only ever swallows the LFs that directly follow a CR, so one pass that drops
// an LF while the last byte kept by the first rule is a CR gives the same text.
std::string NormaliseUpload(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool afterCr = false;
  for (const char c : text) {
    if (c == Lf && afterCr) continue;
    afterCr = c == Cr;
    const auto u = static_cast<unsigned char>(c);
    if (c == Cr || c == Lf) out += Cr;
    else if (u >= 32) out += c;
  }
  return out;
}

void FileTextToUpload(std::string& bytes) {
  const size_t n = std::min(bytes.find('\0'), bytes.size());
  const bool lastLineOpen = n > 0 && bytes[n - 1] != Cr && bytes[n - 1] != Lf;
  size_t kept = 0;  // never ahead of i, so each byte is read before its place is written
  for (size_t i = 0; i < n; ++i) {
    const char c = bytes[i];
    if (c == Cr || c == Lf) {
      bytes[kept++] = Cr;
      if (c == Cr && i + 1 < n && bytes[i + 1] == Lf) ++i;
    } else if (static_cast<unsigned char>(c) >= 32) {
      bytes[kept++] = c;
    }
  }
  bytes.resize(kept);
  if (lastLineOpen) bytes.push_back(Cr);
}

void StartUpload(TerminalState& st, const std::string& text) { BeginUpload(st, NormaliseUpload(text)); }

void BeginUpload(TerminalState& st, std::string&& normalised) {
  // UploadSize and UploadPos (which runs to one past the end) are 32-bit; a longer text does not start.
  constexpr size_t limit = static_cast<size_t>(std::numeric_limits<int32_t>::max()) - 1;
  if (normalised.empty() || normalised.size() > limit) return;
  st.UploadSize = static_cast<int32_t>(normalised.size());
  st.UploadText = std::move(normalised);
  st.UploadPos = 1;
  st.UploadInLine = false;
  st.UploadSentTo = 0;
}

bool UploadClipboard(TerminalState& st) {
  if (st.UploadPos != 0) return false;
  try {
    if (st.SysClipboard && st.SysClipboard->HasText()) {
      std::string text = st.SysClipboard->Text();
      // The clipboard's text ends at its terminating NUL.
      const size_t nul = text.find('\0');
      if (nul != std::string::npos) text.resize(nul);
      StartUpload(st, text);
    }
  } catch (...) {
    // A clipboard that cannot be read starts nothing, silently.
  }
  return true;
}

bool UploadFile(TerminalState& st) {
  if (st.UploadPos != 0) return false;
  if (!st.SysDialogs || !st.Files) return true;
  const std::optional<std::string> path = st.SysDialogs->ChooseFile(FileDialogKind::Open);
  if (!path) return true;
  try {
    // Made into the upload text where it was read: a large file is held once, not three times.
    if (std::optional<std::string> bytes = st.Files->ReadAll(*path)) {
      FileTextToUpload(*bytes);
      BeginUpload(st, std::move(*bytes));
    }
  } catch (...) {
    // A file that cannot be read (or is too large to hold) starts nothing, silently.
  }
  return true;
}

void PacerTick(TerminalState& st) {
  // A binary transfer holds the line; the upload goes on after it.
  if (st.RxDivert != nullptr) return;
  // Nothing new goes behind bytes the device has not taken, whoever wrote them.
  if (!SettleLastWrite(st) || HasUnsent(st)) return;
  if (!st.Online || st.UploadPos == 0 || st.UploadSize == 0) return;
  // Never index outside the text, whatever left the fields inconsistent.
  if (st.UploadPos < 0 || static_cast<size_t>(st.UploadPos) > st.UploadText.size()) {
    CancelUpload(st);
    return;
  }
  if (ElapsedSince(st, st.LastPassTick) <= CharModeWindowMs) CharacterModeStep(st);
  else LineModeStep(st);
  FinishUploadIfDone(st);
}

void FinishUploadIfDone(TerminalState& st) {
  if (st.UploadPos <= st.UploadSize) return;
  st.UploadPos = 0;
  st.UploadSize = 0;
  ReleaseUploadText(st);
  SetPacerInterval(st, AfterUploadInterval);
}

void CancelUpload(TerminalState& st) {
  st.UploadSentTo = 0;
  st.UploadInLine = false;
  st.UploadPos = 0;
  st.UploadSize = 0;
  ReleaseUploadText(st);
}

}  // namespace quorvel
