// SPDX-License-Identifier: MIT
// The one record of the terminal's mutable state, shared by every procedure of the system.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/serial_link.h"
#include "platform/serial_api.h"
#include "surface/cell_store.h"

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
class ReplyWriter;
class ReceiveTap;
class OverlayCanvas;
class PortLossHandler;
class ReceiveDivert;
class TrafficTap;

// A requested break waiting for the bytes queued before it: what the line held when it last
// took any of them, and when that was.
struct BreakWait {
  bool Waiting = false;
  uint32_t SinceTick = 0;         // the request, or the line's last progress since
  uint32_t TailProgressTick = 0;  // TxUnsent.ProgressTick as last seen
  uint32_t DriverQueued = 0;      // the driver's unsent bytes as last seen
};

constexpr int32_t RegionTopDefault = -2147483647;
constexpr int32_t RegionBottomDefault = 2147483647;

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

  // The screen's one store (cells and cell size) and the overlay's drawing surface.
  CellStore Screen;
  bool CursorTouched = false;  // set by every cursor move and screen byte; the status tick clears it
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
  std::string TxQueue;   // first stage: written whole at the end of a tick
  UnsentBytes TxUnsent;  // second stage: accepted by WritePort, not yet taken by the device
  // Bytes read that the last tick had no time left to hand over; they go first in the next one.
  std::string RxCarry;
  // The last few bytes the terminal read (RxRecentBytes), for a transfer started on a receiver's
  // request that came before it.
  std::string RxRecent;
  int32_t BreakTimer = -1;
  BreakWait BreakHold;
  std::string PortSpec;
  // New-line mode, applied to received bytes before the pipeline: a LF also returns to column 1.
  bool NewlineMode = false;
  bool RxAfterCr = false;  // the last byte received was CR
  PortOpening Opening;
  ModemLines Lines;
  // While set (a binary transfer runs), received bytes go there instead of the pipeline.
  ReceiveDivert* RxDivert = nullptr;
  // Sees each chunk read from the port before the pipeline (a recording); null when none.
  ReceiveTap* RxTap = nullptr;
  // Sees every chunk read and written, a transfer's too (the hex view's ring); null when none.
  TrafficTap* Traffic = nullptr;

  // Upload.
  std::string UploadText;
  int32_t UploadSize = 0;
  int32_t UploadPos = 0;  // 1-based; 0 = no upload
  uint8_t LastSent = 0;
  int32_t UploadSentTo = 0;      // UploadPos once TxUnsent holding the last write has gone
  uint32_t UploadSentDrops = 0;  // TxUnsent.Drops when that write was made
  bool UploadInLine = false;     // line mode sent part of a long line; the rest follows at once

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
  PacerTimer* Pacer = nullptr;          // the upload pacer's timer
  ReplyWriter* Replies = nullptr;       // answers the peer asked for, written at once
  PortLossHandler* PortLoss = nullptr;  // may take over a port that failed in use (no message)

  TerminalState();
  ~TerminalState();
  TerminalState(const TerminalState&) = delete;
  TerminalState& operator=(const TerminalState&) = delete;
};

inline int32_t CellWidth(const TerminalState& st) { return st.Screen.CellWidth(); }
inline int32_t CellHeight(const TerminalState& st) { return st.Screen.CellHeight(); }

// Current tick of the platform clock (GetTickCount shape).
uint32_t GetTickCount(const TerminalState& st);

// Milliseconds from tick to now, as the unsigned 32-bit difference widened: right across the wrap.
int64_t ElapsedSince(const TerminalState& st, uint32_t tick);

}  // namespace quorvel
