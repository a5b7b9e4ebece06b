// SPDX-License-Identifier: MIT
// The state of a terminal, and what the window does to it by itself, written as the bytes that
// make it.
#include "transfer/screen_redraw.h"

#include <QImage>
#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "graphics/overlay_canvas.h"

namespace quorvel {
namespace {

constexpr char Esc = 27, Dle = 16, Cr = 13, Lf = 10;
constexpr uint32_t StartPen = 0xFF0000;  // the window's pen at its start

std::string Csi(const std::string& body) { return std::string(1, Esc) + "[" + body; }

std::string Position(int col, int row) { return Csi(std::to_string(row) + ";" + std::to_string(col) + "H"); }

std::string Graphics(const std::string& command) { return std::string(1, Dle) + command + Cr; }

// The attributes that draw a cell of these colours and style: the text colour is the
// foreground's bright half unless faint; the background is the plain one (an erase and a draw
// both leave 0..7 there).
std::string CellAttributes(const Cell& c) {
  std::string sgr = "0";
  if (c.Style & StyleBold) sgr += ";1";
  if (c.Style & StyleUnderline) sgr += ";4";
  if (c.Fg < 8) sgr += ";2";
  sgr += ";3" + std::to_string(c.Fg & 7) + ";4" + std::to_string(c.Bg & 7);
  return Csi(sgr + "m");
}

std::string StateAttributes(const TerminalState& st) {
  std::string sgr = "0";
  if (st.TextStyle & StyleBold) sgr += ";1";
  if (st.TextStyle & StyleUnderline) sgr += ";4";
  if (st.Faint) sgr += ";2";
  if (st.Reverse) sgr += ";7";
  sgr += ";3" + std::to_string(st.FgIndex & 7) + ";4" + std::to_string(st.BgIndex & 7);
  return Csi(sgr + "m");
}

bool Blank(const Cell& c) { return c == BlankCell(0); }

// The cells, row by row: each row from its first to its last cell that is not the erased blank,
// attributes given only where they change. The cursor is left wherever the last cell put it.
void DrawCells(const CellStore& screen, std::string& out) {
  std::optional<Cell> drawn;  // attributes of the last cell drawn
  for (int row = 1; row <= ScreenRows; ++row) {
    int first = 1, last = ScreenCols;
    while (first <= ScreenCols && Blank(screen.At(first, row))) ++first;
    while (last >= first && Blank(screen.At(last, row))) --last;
    if (first > last) continue;
    out += Position(first, row);
    for (int col = first; col <= last; ++col) {
      const Cell& c = screen.At(col, row);
      const Cell look{0, c.Fg, c.Bg, c.Style};
      if (!drawn || !(*drawn == look)) out += CellAttributes(c);
      drawn = look;
      out.push_back(static_cast<char>(c.Ch));
    }
  }
}

// SetScrollRegion keeps a top only below a bottom, and a bottom only on the screen: the fields
// that leave exactly these two values.
std::string Region(const TerminalState& st) {
  const bool top = st.ScrollTop != RegionTopDefault, bottom = st.ScrollBottom != RegionBottomDefault;
  if (!top && !bottom) return {};
  const int64_t t = top ? st.ScrollTop : 0;
  const int64_t b = bottom ? st.ScrollBottom : std::max<int64_t>(t + 1, ScreenRows + 1);
  return Csi(std::to_string(t) + ";" + std::to_string(b) + "r");
}

bool PenAtStart(const OverlayCanvas& c) {
  return c.PenColor == StartPen && c.PenWidth == 1 && c.PenX == 0 && c.PenY == 0;
}

bool OverlayBlack(const OverlayCanvas& c) {
  if (c.UniformColor()) return *c.UniformColor() == 0;
  const QImage& img = c.Bitmap();
  for (int y = 0; y < img.height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x)
      if ((row[x] & 0xFFFFFFu) != 0) return false;
  }
  return true;
}

std::string Ink(uint32_t rgb, int32_t width) {
  return Graphics("I " + std::to_string(rgb >> 16 & 0xFF) + "," + std::to_string(rgb >> 8 & 0xFF) + "," +
                  std::to_string(rgb & 0xFF) + "," + std::to_string(width));
}

// The overlay cleared, then its pixels, colour by colour, a run of one colour in a row as a line
// of the one-pixel pen (a single pixel as a plot); then the pen as it was. The commands leave the
// new line to come swallowed: the closing LF takes that away again.
void DrawOverlay(const OverlayCanvas& c, std::string& out) {
  out += Graphics("C 0,0," + std::to_string(c.Width()) + "," + std::to_string(c.Height()));
  if (c.UniformColor()) {
    if (*c.UniformColor() != 0) out += Ink(*c.UniformColor(), 1) + Graphics("F 0,0");
  } else {
    struct Run {
      int Y, From, To;
    };
    std::map<uint32_t, std::vector<Run>> runs;
    const QImage& img = c.Bitmap();
    for (int y = 0; y < img.height(); ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
      for (int x = 0; x < img.width();) {
        const uint32_t rgb = row[x] & 0xFFFFFFu;
        int end = x + 1;
        while (end < img.width() && (row[end] & 0xFFFFFFu) == rgb) ++end;
        if (rgb != 0) runs[rgb].push_back({y, x, end - 1});
        x = end;
      }
    }
    for (const auto& [rgb, list] : runs) {
      out += Ink(rgb, 1);
      for (const Run& r : list) {
        const std::string y = std::to_string(r.Y);
        out += r.From == r.To
                   ? Graphics("P " + std::to_string(r.From) + "," + y)
                   : Graphics("L " + std::to_string(r.From) + "," + y + "," + std::to_string(r.To) + "," + y);
      }
    }
  }
  out += Ink(c.PenColor, c.PenWidth);
  out += Graphics("M " + std::to_string(c.PenX) + "," + std::to_string(c.PenY));
  out.push_back(Lf);
}

// A passed graphics command leaves the next LF swallowed; moving the pen where it is passes and
// changes nothing else.
std::string SwallowNextLf(const TerminalState& st) {
  const OverlayCanvas* c = st.GfxCanvas;
  return Graphics("M " + std::to_string(c ? c->PenX : 0) + "," + std::to_string(c ? c->PenY : 0));
}

bool AtStart(const TerminalState& st) {
  for (int row = 1; row <= ScreenRows; ++row)
    for (int col = 1; col <= ScreenCols; ++col)
      if (!Blank(st.Screen.At(col, row))) return false;
  const bool overlay = st.GfxCanvas == nullptr || (PenAtStart(*st.GfxCanvas) && OverlayBlack(*st.GfxCanvas));
  return overlay && st.CurCol == 1 && st.CurRow == 1 && st.SavedCol <= 0 && st.ScrollTop == RegionTopDefault &&
         st.ScrollBottom == RegionBottomDefault && st.FgIndex == 7 && st.BgIndex == 0 && st.TextStyle == 0 &&
         !st.Faint && !st.Reverse && !st.SkipLf && !st.EscActive && !st.GfxActive && st.RxCarry.empty();
}

bool ShowsSomething(uint8_t ch) { return ch >= 32 || ch == '\b' || ch == '\t' || ch == Lf || ch == Cr; }

}  // namespace

std::string ScreenRedraw(const TerminalState& st) {
  if (AtStart(st)) return {};
  // From any state a terminal may be in between sequences: plain attributes, a cleared screen.
  std::string out = Csi("0m") + Csi("2J");
  const OverlayCanvas* canvas = st.GfxCanvas;
  if (canvas && !(PenAtStart(*canvas) && OverlayBlack(*canvas))) DrawOverlay(*canvas, out);
  DrawCells(st.Screen, out);
  // DECRC takes a saved pending wrap back to column 80, as it takes column 80.
  if (st.SavedCol > 0 && st.SavedRow > 0)
    out += Position(std::min(st.SavedCol, ScreenCols), st.SavedRow) + std::string(1, Esc) + "7";
  if (st.CurCol > ScreenCols) {
    // The pending wrap is where drawing the last column leaves the cursor: draw it again.
    const Cell& last = st.Screen.At(ScreenCols, st.CurRow);
    out += Position(ScreenCols, st.CurRow) + CellAttributes(last) + std::string(1, static_cast<char>(last.Ch));
  } else {
    out += Position(st.CurCol, st.CurRow);
  }
  out += Region(st);
  out += StateAttributes(st);
  if (st.SkipLf) out += SwallowNextLf(st);
  // A half-received sequence: the graphics stage's part came through the escape stage first.
  if (st.GfxActive) out += st.GfxBuffer;
  if (st.EscActive) out += st.EscBuffer;
  out += st.RxCarry;
  return out;
}

std::string LocalEchoBytes(const TerminalState& st, uint8_t ch) {
  if (!ShowsSomething(ch) || st.EscActive || st.GfxActive) return {};
  // Shown locally the LF moves the line and leaves the swallow for the peer's next one.
  if (ch == Lf && st.SkipLf) return std::string(2, Lf) + SwallowNextLf(st);
  return std::string(1, static_cast<char>(ch));
}

std::string LocalOverlayClearBytes(const TerminalState& st) {
  if (st.GfxCanvas == nullptr || st.EscActive || st.GfxActive) return {};
  std::string out =
      Graphics("C 0,0," + std::to_string(st.GfxCanvas->Width()) + "," + std::to_string(st.GfxCanvas->Height()));
  if (!st.SkipLf) out.push_back(Lf);
  return out;
}

}  // namespace quorvel
