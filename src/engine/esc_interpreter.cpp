// SPDX-License-Identifier: MIT
// The escape stage: collects ESC sequences and carries out the VT100/ECMA-48 subset.
#include "engine/esc_interpreter.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "engine/command_list.h"
#include "engine/text_screen.h"

namespace quorvel {

namespace {

constexpr uint8_t Esc = 27;

// A buffer grown by a very long sequence is given back once that sequence is over.
constexpr size_t KeptBufferCapacity = 4096;

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsParamByte(uint8_t c) { return IsDigit(c) || c == ';'; }

// Decimal digits to int32; false when a byte is not a digit or the value passes 2147483647.
bool ToInt32(std::string_view digits, int32_t& value) {
  int64_t acc = 0;
  for (char c : digits) {
    if (!IsDigit(static_cast<uint8_t>(c))) return false;
    acc = acc * 10 + (c - '0');
    if (acc > INT32_MAX) return false;
  }
  value = static_cast<int32_t>(acc);
  return true;
}

// Walks the fields of a parameter text once, left to right; stops with false at the first
// field that does not convert. An empty field is 0.
template <typename Fn>
bool ForEachField(std::string_view text, Fn&& fn) {
  size_t start = 0;
  while (true) {
    const size_t end = std::min(text.find(';', start), text.size());
    int32_t value = 0;
    if (!ToInt32(text.substr(start, end - start), value)) return false;
    fn(value);
    if (end == text.size()) return true;
    start = end + 1;
  }
}

int32_t ClampCol(int64_t col) { return static_cast<int32_t>(std::clamp<int64_t>(col, 1, ScreenCols)); }
int32_t ClampRow(int64_t row) { return static_cast<int32_t>(std::clamp<int64_t>(row, 1, ScreenRows)); }

// The rows the index sequences act on. A region with no row on the screen (its top below
// row 24) is no region: they act on the whole screen, as with none set.
struct Region {
  int32_t Top, Bottom;
};
Region EffectiveRegion(const TerminalState& st) {
  const int32_t top = std::max(1, st.ScrollTop);
  const int32_t bottom = std::min(ScreenRows, st.ScrollBottom);
  if (top > bottom) return {1, ScreenRows};
  return {top, bottom};
}

void IndexDown(TerminalState& st) {
  const Region r = EffectiveRegion(st);
  if (st.CurRow < r.Bottom) ++st.CurRow;
  else ScrollBox(st, 1, r.Top, ScreenCols, r.Bottom, +1);
}

void ReverseIndex(TerminalState& st) {
  const Region r = EffectiveRegion(st);
  if (st.CurRow > r.Top) --st.CurRow;
  else ScrollBox(st, 1, r.Top, ScreenCols, r.Bottom, -1);
}

// ---- ESC and one byte ----

bool RunEscape(TerminalState& st, uint8_t second) {
  switch (second) {
    case '7':  // DECSC: save the cursor
      st.SavedCol = st.CurCol;
      st.SavedRow = st.CurRow;
      return true;
    case '8':  // DECRC: restore the cursor
      if (st.SavedCol > 0 && st.SavedRow > 0) MoveCursor(st, st.SavedCol, st.SavedRow);
      return true;
    case 'D': IndexDown(st); return true;  // IND: index
    case 'E':                              // NEL: next line
      IndexDown(st);
      st.CurCol = 1;
      return true;
    case 'M': ReverseIndex(st); return true;  // RI: reverse index
    default: return false;
  }
}

// ---- Control sequences: each returns false when the sequence fails ----

// A count of 0 means 1. The target is computed wide and clamped before MoveCursor, which
// would take a result of exactly -1 for "leave unchanged".
bool CursorUp(TerminalState& st, int32_t n) {
  MoveCursor(st, -1, ClampRow(int64_t{st.CurRow} - n));
  return true;
}
bool CursorDown(TerminalState& st, int32_t n) {
  MoveCursor(st, -1, ClampRow(int64_t{st.CurRow} + n));
  return true;
}
bool CursorForward(TerminalState& st, int32_t n) {
  MoveCursor(st, ClampCol(int64_t{st.CurCol} + n), -1);
  return true;
}
bool CursorBack(TerminalState& st, int32_t n) {
  MoveCursor(st, ClampCol(int64_t{st.CurCol} - n), -1);
  return true;
}

// A field too large to convert fails the sequence, as a count does.
bool CursorPosition(TerminalState& st, std::string_view p) {
  const int32_t c = CountParams(p);
  if (c >= 3) return false;
  int32_t fields[2] = {0, 0};
  int i = 0;
  if (c > 0 && !ForEachField(p, [&](int32_t v) { fields[i++] = v; })) return false;
  const int32_t row = fields[0] == 0 ? 1 : fields[0];
  const int32_t col = fields[1] == 0 ? 1 : fields[1];
  MoveCursor(st, col, row);
  return true;
}

// At the pending-wrap position the cursor's cell is column 80.
int32_t CursorCell(const TerminalState& st) { return std::min(st.CurCol, ScreenCols); }

bool EraseDisplay(TerminalState& st, int32_t n) {
  const int32_t col = CursorCell(st), row = st.CurRow;
  switch (n) {
    case 0:
      ClearBox(st, col, row, ScreenCols, row);
      if (row != ScreenRows) ClearBox(st, 1, row + 1, ScreenCols, ScreenRows);
      return true;
    case 1:
      if (row != 1) ClearBox(st, 1, 1, ScreenCols, row - 1);
      ClearBox(st, 1, row, col, row);
      return true;
    case 2:
      ClearBox(st, 1, 1, ScreenCols, ScreenRows);
      MoveCursor(st, 1, 1);
      return true;
    default: return false;
  }
}

bool EraseLine(TerminalState& st, int32_t n) {
  const int32_t col = CursorCell(st), row = st.CurRow;
  switch (n) {
    case 0: ClearBox(st, col, row, ScreenCols, row); return true;
    case 1: ClearBox(st, 1, row, col, row); return true;
    case 2: ClearBox(st, 1, row, ScreenCols, row); return true;
    default: return false;
  }
}

void ApplyAttribute(TerminalState& st, int32_t v) {
  if (v == 0) {
    st.Faint = st.Reverse = false;
    st.FgIndex = 7;
    st.BgIndex = 0;
    st.TextStyle = 0;
  } else if (v == 1) {
    st.TextStyle |= StyleBold;
  } else if (v == 2) {
    st.Faint = true;
  } else if (v == 4) {
    st.TextStyle |= StyleUnderline;
  } else if (v == 7) {
    st.Reverse = true;
  } else if (v >= 30 && v <= 37) {
    st.FgIndex = v - 30;
  } else if (v >= 40 && v <= 47) {
    st.BgIndex = v - 40;
  }
}

// Every field is checked before any acts, so a failing list changes nothing.
bool SelectGraphicRendition(TerminalState& st, std::string_view p) {
  if (!ForEachField(p, [](int32_t) {})) return false;
  ForEachField(p, [&](int32_t v) { ApplyAttribute(st, v); });
  return true;
}

bool SetScrollRegion(TerminalState& st, std::string_view p) {
  const int32_t c = CountParams(p);
  if (c == 0) {
    st.ScrollTop = RegionTopDefault;
    st.ScrollBottom = RegionBottomDefault;
    return true;
  }
  if (c != 2) return false;
  const int32_t t = NthParam(p, 1), b = NthParam(p, 2);
  if (t < 0 || b < 0) return false;
  st.ScrollTop = (b > t && t >= 1) ? t : RegionTopDefault;
  st.ScrollBottom = (b > t && b <= ScreenRows) ? b : RegionBottomDefault;
  return true;
}

// Sequences of one count take it through ParseCount; the others read their own fields.
using CountAction = bool (*)(TerminalState&, int32_t);
using FieldAction = bool (*)(TerminalState&, std::string_view);
struct ControlEntry {
  uint8_t Final;
  CountAction ByCount;
  FieldAction ByFields;
};
// ESC [ params final, by final byte, each with its usual mnemonic.
constexpr ControlEntry ControlTable[] = {
    {'A', CursorUp, nullptr},                // CUU: cursor up
    {'B', CursorDown, nullptr},              // CUD: cursor down
    {'C', CursorForward, nullptr},           // CUF: cursor forward
    {'D', CursorBack, nullptr},              // CUB: cursor back
    {'H', nullptr, CursorPosition},          // CUP: cursor position
    {'f', nullptr, CursorPosition},          // HVP: horizontal and vertical position
    {'J', EraseDisplay, nullptr},            // ED: erase in display
    {'K', EraseLine, nullptr},               // EL: erase in line
    {'m', nullptr, SelectGraphicRendition},  // SGR: select graphic rendition
    {'r', nullptr, SetScrollRegion},         // DECSTBM: set top and bottom margins
};

bool IsMove(uint8_t final) { return final >= 'A' && final <= 'D'; }

bool RunControl(TerminalState& st, std::string_view params, uint8_t final) {
  for (const ControlEntry& e : ControlTable) {
    if (e.Final != final) continue;
    if (e.ByFields != nullptr) return e.ByFields(st, params);
    int32_t n = 0;
    if (!ParseCount(params, n)) return false;
    if (n == 0 && IsMove(final)) n = 1;
    return e.ByCount(st, n);
  }
  return false;
}

void ReleaseBuffer(TerminalState& st) {
  st.EscBuffer.clear();
  if (st.EscBuffer.capacity() > KeptBufferCapacity) st.EscBuffer.shrink_to_fit();
  st.EscActive = false;
}

std::string Finish(TerminalState& st, bool passed) {
  if (!passed) return EscFail(st);
  EscPass(st);
  return {};
}

}  // namespace

int32_t CountParams(std::string_view text) {
  if (text.empty()) return 0;
  int32_t separators = 0;
  for (char c : text) {
    if (!IsParamByte(static_cast<uint8_t>(c))) return -1;
    if (c == ';') ++separators;
  }
  return separators + 1;
}

int32_t NthParam(std::string_view text, int32_t n) {
  size_t pos = 0;
  for (int32_t skipped = 1; skipped < n; ++skipped) {
    pos = text.find(';', pos);
    if (pos == std::string_view::npos) return 0;
    ++pos;
  }
  const size_t end = std::min(text.find(';', pos), text.size());
  int32_t value = 0;
  if (!ToInt32(text.substr(pos, end - pos), value)) return -1;
  return value;
}

bool ParseCount(std::string_view text, int32_t& value) {
  int32_t v = 0;
  if (!ToInt32(text, v)) return false;
  value = v;
  return true;
}

void EscPass(TerminalState& st) {
  AddCommandLine(st, Verdict::Pass, Stage::Escape, st.EscBuffer.substr(1));
  ReleaseBuffer(st);
  st.LastPassTick = GetTickCount(st);
}

std::string EscFail(TerminalState& st) {
  AddCommandLine(st, Verdict::Fail, Stage::Escape, st.EscBuffer.substr(1));
  std::string out = std::move(st.EscBuffer);
  ReleaseBuffer(st);
  return out;
}

std::string EscFilter(TerminalState& st, uint8_t ch) {
  if (ch == Esc) st.EscActive = true;
  if (!st.EscActive) return std::string(1, static_cast<char>(ch));
  st.EscBuffer.push_back(static_cast<char>(ch));
  const size_t length = st.EscBuffer.size();
  if (length == 1) return {};
  if (st.EscBuffer[1] == '[') {
    // A sequence that would reach the bound without ending fails there, as the graphics stage's does.
    if (length == 2 || IsParamByte(ch)) return length < EscBufferLimit ? std::string() : EscFail(st);
    const std::string_view params(st.EscBuffer.data() + 2, length - 3);
    return Finish(st, RunControl(st, params, ch));
  }
  return Finish(st, RunEscape(st, ch));
}

}  // namespace quorvel
