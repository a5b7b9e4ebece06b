// SPDX-License-Identifier: MIT
// Character output: control bytes, printable bytes with deferred wrap, and the log tap.
#include "engine/char_output.h"

#include "engine/text_screen.h"
#include "platform/sound.h"
#include "platform/text_file.h"

namespace quorvel {

namespace {

constexpr uint8_t Enq = 5, Ack = 6, Bel = 7, Bs = 8, Tab = 9, Lf = 10, Cr = 13;

// Bytes that reach the screen as text or cursor motion: they touch the cursor and are logged.
bool IsScreenByte(uint8_t ch) { return ch >= 32 || ch == Bs || ch == Tab || ch == Lf || ch == Cr; }

void LineFeed(TerminalState& st) {
  if (++st.CurRow > ScreenRows) {
    ScrollBox(st, 1, 1, ScreenCols, ScreenRows, +1);
    st.CurRow = ScreenRows;
  }
}

// The pending wrap: past column 80 the next cell is column 1 of the next row.
void WrapIfPending(TerminalState& st) {
  if (st.CurCol > ScreenCols) {
    st.CurCol = 1;
    LineFeed(st);
  }
}

void Printable(TerminalState& st, uint8_t ch) {
  WrapIfPending(st);
  DrawCell(st, st.CurCol, st.CurRow, ch);
  ++st.CurCol;
}

// At the pending-wrap position a tab first wraps, as a blank would: the row folds at 80 as if
// it ran on, and tab stops every 8 columns keep their alignment in the next row.
void HorizontalTab(TerminalState& st) {
  WrapIfPending(st);
  do {
    DrawCell(st, st.CurCol, st.CurRow, 0x20);
    ++st.CurCol;
  } while ((st.CurCol - 1) % 8 != 0);
}

void LogByte(TerminalState& st, uint8_t ch) {
  if (st.LogFile != nullptr && st.LogFile->Write(ch)) return;
  if (st.LogFile != nullptr) st.LogFile->Close();  // the write already failed; a close error adds nothing
  st.LogFile.reset();
  st.Logging = false;
}

}  // namespace

void EmitChar(TerminalState& st, uint8_t ch) {
  st.LastChar = ch;
  if (ch >= 32) {
    Printable(st, ch);
  } else {
    switch (ch) {
      case Enq: st.TxQueue.push_back(static_cast<char>(Ack)); break;
      case Bel:
        if (st.SysSound != nullptr) st.SysSound->Beep(440, 250);
        break;
      case Bs:
        if (st.CurCol != 1) --st.CurCol;
        break;
      case Tab: HorizontalTab(st); break;
      case Lf: LineFeed(st); break;
      case Cr: st.CurCol = 1; break;
      default: break;
    }
  }
  if (!IsScreenByte(ch)) return;
  st.CursorTouched = true;
  if (st.Logging) LogByte(st, ch);
}

}  // namespace quorvel
