// The one record of the terminal's mutable state, shared by every procedure of the system.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <memory>
#include <string>

namespace quorvel {

class Clock;
class Sound;
class SerialApi;
class Dialogs;
class Clipboard;
class CommandView;
class TextFile;
class TextFileFactory;
class PacerTimer;
class CellCanvas;
class OverlayCanvas;

// Font style bits of TextStyle; only bold and underline exist.
enum FontStyle : uint8_t { StyleBold = 1, StyleUnderline = 2 };

constexpr int ScreenCols = 80;
constexpr int ScreenRows = 24;
constexpr int32_t RegionTopDefault = -2147483647;
constexpr int32_t RegionBottomDefault = 2147483647;
constexpr int InvalidPortHandle = -1;

// The screen's characters, row by row (cell (col, row) is byte (row-1)*80 + (col-1)), always
// contiguous at data(). A whole-screen scroll up slides the window one row down its spare rows
// instead of moving 23 rows, so the line feeds of a flood of text cost a few stores each.
class ScreenStore {
 public:
  static constexpr size_t Size = static_cast<size_t>(ScreenCols) * ScreenRows;

  ScreenStore() { buf_.fill(0x20); }
  uint8_t& operator[](size_t i) { return buf_[base_ + i]; }
  uint8_t operator[](size_t i) const { return buf_[base_ + i]; }
  uint8_t* data() { return buf_.data() + base_; }
  const uint8_t* data() const { return buf_.data() + base_; }
  static constexpr size_t size() { return Size; }
  uint8_t* begin() { return data(); }
  uint8_t* end() { return data() + Size; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + Size; }
  void fill(uint8_t b) { std::memset(data(), b, Size); }
  bool operator==(const ScreenStore& o) const { return std::memcmp(data(), o.data(), Size) == 0; }

  // Rows 2..24 move up to rows 1..23; row 24 becomes blank.
  void ScrollUp() {
    if (base_ + Size + ScreenCols > buf_.size()) {
      std::memmove(buf_.data(), data() + ScreenCols, Size - ScreenCols);
      base_ = 0;
    } else {
      base_ += ScreenCols;
    }
    std::memset(data() + Size - ScreenCols, 0x20, ScreenCols);
  }

 private:
  std::array<uint8_t, ScreenCols * 256> buf_;  // the screen and 232 spare rows
  size_t base_ = 0;
};

// The cursor mark: its size is the cell size, its Tag is the CursorTouched flag.
struct CursorMark {
  int32_t Width = 8;
  int32_t Height = 12;
  int32_t Tag = 0;
};

struct TerminalState {
  // Character attributes.
  int32_t FgIndex = 7;
  int32_t BgIndex = 0;
  uint8_t TextStyle = 0;  // FontStyle bits
  bool Faint = false;
  bool Reverse = false;

  // Cursor.
  int32_t CurCol = 1;  // 1..80, 81 = pending wrap
  int32_t CurRow = 1;  // 1..24
  int32_t SavedCol = -1;
  int32_t SavedRow = -1;

  // Scroll region, used only by ESC D, ESC E and ESC M.
  int32_t ScrollTop = RegionTopDefault;
  int32_t ScrollBottom = RegionBottomDefault;

  // Screen store and drawing surfaces.
  ScreenStore ScreenText;
  CursorMark Cursor;
  CellCanvas* TextCanvas = nullptr;
  OverlayCanvas* GfxCanvas = nullptr;

  // Escape stage.
  bool EscActive = false;
  std::string EscBuffer;

  // Graphics stage.
  bool GfxActive = false;
  std::string GfxBuffer;
  bool SkipLf = false;

  // Serial link.
  bool Online = false;
  int PortHandle = InvalidPortHandle;
  bool ReadBusy = false;
  bool WriteBusy = false;
  std::string TxQueue;
  int32_t BreakTimer = -1;
  std::string PortSpec;

  // Upload.
  std::string UploadText;
  int32_t UploadSize = 0;
  int32_t UploadPos = 0;  // 1-based; 0 = no upload
  uint8_t LastSent = 0;

  // Log.
  bool Logging = false;
  std::unique_ptr<TextFile> LogFile;

  // Status and timestamps.
  uint8_t LastChar = 0;
  uint8_t LastKey = 0;
  int32_t MouseX = 0;
  int32_t MouseY = 0;
  uint32_t LastRxTick = 0;
  uint32_t LastKeyTick = 0;
  uint32_t LastPassTick = 0;
  bool BlinkPhase = false;
  int32_t CommandCount = 0;

  // The platform, reached only through these interfaces (real adapters or test fakes).
  Clock* SysClock = nullptr;
  Sound* SysSound = nullptr;
  SerialApi* Serial = nullptr;
  Dialogs* SysDialogs = nullptr;
  Clipboard* SysClipboard = nullptr;
  CommandView* Commands = nullptr;
  TextFileFactory* Files = nullptr;
  PacerTimer* Timer4 = nullptr;

  TerminalState();
  ~TerminalState();
  TerminalState(const TerminalState&) = delete;
  TerminalState& operator=(const TerminalState&) = delete;

};

inline int32_t CellWidth(const TerminalState& st) { return st.Cursor.Width; }
inline int32_t CellHeight(const TerminalState& st) { return st.Cursor.Height; }

// Current tick of the platform clock (GetTickCount shape).
uint32_t GetTickCount(const TerminalState& st);

// Milliseconds from tick to now, as the unsigned 32-bit difference widened: right across the wrap.
int64_t ElapsedSince(const TerminalState& st, uint32_t tick);

}  // namespace quorvel
