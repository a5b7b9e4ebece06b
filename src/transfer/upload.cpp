// Text upload: the paste and load commands, the normalisation and the echo-paced sender.
#include "transfer/upload.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>

#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "platform/pacer_timer.h"
#include "serial/serial_port.h"

namespace quorvel {
namespace {

constexpr char Cr = '\r';
constexpr char Lf = '\n';

constexpr int64_t CharModeWindowMs = 500;   // at most this since LastPassTick: character mode
constexpr int64_t QuietAfterCrMs = 300;     // character mode: quiet needed before the byte after a CR
constexpr int64_t LineQuietMs = 30;         // line mode: quiet must exceed this
constexpr int32_t CharModeInterval = 3;
constexpr int32_t AfterCrInterval = 300;
constexpr int32_t LineModeInterval = 10;
constexpr int32_t AfterUploadInterval = 100;

// A finished or cancelled text can be hundreds of megabytes: clear() would keep them all.
void ReleaseUploadText(TerminalState& st) { std::string().swap(st.UploadText); }

void SetPacerInterval(TerminalState& st, int32_t ms) {
  if (st.Pacer) st.Pacer->SetInterval(ms);
}

// Closes the descriptor on every way out of the read.
struct FdGuard {
  int Fd;
  ~FdGuard() { ::close(Fd); }
};

// The whole file, binary. Only regular files: a device or FIFO could block or never end.
// A shared lock keeps cooperating writers out while it is read; a file locked for writing fails.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  FdGuard guard{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) return std::nullopt;
  std::string bytes;
  if (info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    bytes.append(chunk, static_cast<size_t>(n));
  }
  return bytes;
}

// Character mode: one byte per tick, held back after a CR until the peer has been quiet.
void CharacterModeStep(TerminalState& st) {
  SetPacerInterval(st, CharModeInterval);
  if (st.LastSent == static_cast<uint8_t>(Cr) && ElapsedSince(st, st.LastRxTick) < QuietAfterCrMs) return;
  const int32_t pos = st.UploadPos;
  const char byte = st.UploadText[static_cast<size_t>(pos - 1)];
  st.LastSent = static_cast<uint8_t>(byte);
  if (!WritePort(st, std::string(1, byte))) return;
  // Only advance the upload that was written from, should a nested loop have replaced it.
  if (st.UploadPos != pos) return;
  st.UploadPos = pos + 1;
  if (byte == Cr) SetPacerInterval(st, AfterCrInterval);
}

// Line mode: one line per tick, once the echo of the previous line has gone quiet.
void LineModeStep(TerminalState& st) {
  SetPacerInterval(st, LineModeInterval);
  if (ElapsedSince(st, st.LastRxTick) <= LineQuietMs) return;
  const int32_t pos = st.UploadPos;
  const size_t from = static_cast<size_t>(pos - 1);
  const size_t cr = st.UploadText.find(Cr, from);
  const size_t end = cr == std::string::npos ? st.UploadText.size() : cr + 1;
  std::string line = st.UploadText.substr(from, end - from);
  st.LastSent = static_cast<uint8_t>(line.back());
  if (!WritePort(st, line)) return;
  if (st.UploadPos != pos) return;
  st.UploadPos = static_cast<int32_t>(end) + 1;
}

}  // namespace

std::string FileTextAsLines(const std::string& bytes) {
  const size_t n = std::min(bytes.find('\0'), bytes.size());
  std::string out;
  out.reserve(n + n / 8 + 2);
  for (size_t i = 0; i < n; ++i) {
    const char c = bytes[i];
    if (c == Cr || c == Lf) {
      out += "\r\n";
      if (c == Cr && i + 1 < n && bytes[i + 1] == Lf) ++i;
    } else {
      out += c;
    }
  }
  if (n > 0 && bytes[n - 1] != Cr && bytes[n - 1] != Lf) out += "\r\n";
  return out;
}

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

void StartUpload(TerminalState& st, const std::string& text) {
  std::string normalised = NormaliseUpload(text);
  // UploadSize and UploadPos (which runs to one past the end) are 32-bit; a longer text does not start.
  constexpr size_t limit = static_cast<size_t>(std::numeric_limits<int32_t>::max()) - 1;
  if (normalised.empty() || normalised.size() > limit) return;
  st.UploadSize = static_cast<int32_t>(normalised.size());
  st.UploadText = std::move(normalised);
  st.UploadPos = 1;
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
  if (!st.SysDialogs) return true;
  const std::optional<std::string> path = st.SysDialogs->ChooseFile(FileDialogKind::Open);
  if (!path) return true;
  try {
    if (const std::optional<std::string> bytes = ReadWholeFile(*path)) StartUpload(st, FileTextAsLines(*bytes));
  } catch (...) {
    // A file that cannot be read (or is too large to hold) starts nothing, silently.
  }
  return true;
}

void PacerTick(TerminalState& st) {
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
  st.UploadPos = 0;
  st.UploadSize = 0;
  ReleaseUploadText(st);
}

}  // namespace quorvel
