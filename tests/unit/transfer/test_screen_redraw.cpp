// SPDX-License-Identifier: MIT
// The redraw that begins a recording made in the middle of a session, and what a recording keeps
// of a locally shown character: fed to a terminal fresh from its start, they leave it as the
// live one, and what the port brings next lands the same on both.
#include <gtest/gtest.h>

#include "engine/char_output.h"
#include "graphics/gfx_overlay.h"
#include "graphics/overlay_canvas.h"
#include "support/fakes.h"
#include "transfer/screen_redraw.h"

namespace quorvel::test {
namespace {

using namespace std::string_literals;

// Everything of the two terminals that shows now or decides what the next bytes do.
void ExpectAlike(TestTerminal& live, TestTerminal& replay) {
  const TerminalState &a = live.St, &b = replay.St;
  int cells = 0;
  for (int row = 1; row <= ScreenRows; ++row)
    for (int col = 1; col <= ScreenCols; ++col) cells += !(a.Screen.At(col, row) == b.Screen.At(col, row));
  EXPECT_EQ(cells, 0) << "cells differ; live row 1: " << live.RowTrimmed(1) << "; replay: " << replay.RowTrimmed(1);
  EXPECT_EQ(a.CurCol, b.CurCol);
  EXPECT_EQ(a.CurRow, b.CurRow);
  EXPECT_EQ(std::min(a.SavedCol, ScreenCols), std::min(b.SavedCol, ScreenCols));
  EXPECT_EQ(a.SavedRow, b.SavedRow);
  EXPECT_EQ(a.ScrollTop, b.ScrollTop);
  EXPECT_EQ(a.ScrollBottom, b.ScrollBottom);
  EXPECT_EQ(a.FgIndex, b.FgIndex);
  EXPECT_EQ(a.BgIndex, b.BgIndex);
  EXPECT_EQ(a.TextStyle, b.TextStyle);
  EXPECT_EQ(a.Faint, b.Faint);
  EXPECT_EQ(a.Reverse, b.Reverse);
  EXPECT_EQ(a.SkipLf, b.SkipLf);
  EXPECT_EQ(a.EscBuffer, b.EscBuffer);
  EXPECT_EQ(a.GfxBuffer, b.GfxBuffer);
  EXPECT_TRUE(live.Overlay.Bitmap() == replay.Overlay.Bitmap()) << "overlay pixels differ";
  EXPECT_EQ(live.Overlay.PenColor, replay.Overlay.PenColor);
  EXPECT_EQ(live.Overlay.PenWidth, replay.Overlay.PenWidth);
  EXPECT_EQ(live.Overlay.PenX, replay.Overlay.PenX);
  EXPECT_EQ(live.Overlay.PenY, replay.Overlay.PenY);
  EXPECT_TRUE(live.Render() == replay.Render()) << "text pixels differ";
}

struct Case {
  const char* Name;
  std::string Before;  // what the port brought before the recording began
  std::string After;   // what it brings once it runs
};

const Case Cases[] = {
    {"colours and styles", "\x1b[31;1mRed bold\x1b[0m \x1b[2;44;4mfaint ul\x1b[7m rev \x1b[0;32m\r\n  x\x1b[45m",
     "more\x1b[K\r\nnext"},
    {"pending wrap on the last row", "\x1b[24;1H\x1b[33m" + std::string(80, 'x'), "Y\r\nZ"},
    {"erased in a colour", "\x1b[44m\x1b[2J\x1b[0mX\x1b[46m", "\x1b[J\x1b[5;5H\x1b[1K"},
    {"region and saved cursor",
     "\x1b[5;10r\x1b[7;3Hab\x1b"
     "7\x1b[12;40Hcd",
     "\x1b"
     "8E\x1b[10;1H\x1b"
     "DZ\x1b[5;1H\x1bMW"},
    {"top of a region only", "\x1b[20;30r\x1b[22;1Hq",
     "\x1b[24;1H\x1b"
     "D\x1b[20;1H\x1bMr"},
    {"bottom of a region only", "\x1b[0;6r\x1b[6;1Hq",
     "\x1b"
     "D\x1b"
     "Dw\x1b[1;1H\x1bMe"},
    {"saved at the pending wrap",
     "\x1b[3;1H" + std::string(80, '-') +
         "\x1b"
         "7\x1b[1;1H",
     "\x1b"
     "8Q"},
    {"high bytes", "\xb0\xdb\x7f\xff", "\xc9\xcd"},
    {"overlay drawn",
     "\x10INK 0,255,0,3\r\n\x10LINE 10,10,200,100\r\n\x10INK 0,0,255,1\r\n\x10PLOT 5,5\r\n"
     "\x10"
     "ARC 100,100,300,200,0,180\r\n\x10INK 255,255,0,7\r\n\x10MOVETO 7,9\r\nA",
     "\x10"
     "DRAWTO 50,60\r\n\x10LINE 0,287,639,0\r\n"},
    {"overlay of one colour",
     "\x10INK 0,0,255,1\r\n\x10"
     "FILL 5,5\r\n",
     "\x10INK 255,0,0,1\r\n\x10PLOT 3,3\r\n"},
    {"pen moved only", "\x10MOVETO 30,40\r\n",
     "\x10"
     "DRAWTO 60,80\r\n"},
    {"a new line still to be swallowed", "\x10PLOT 1,1\rA", "\nB\nC"},
    {"half an escape sequence", "AB\x1b[3", "1mC"},
    {"half a graphics command", "\x10LINE 0,0", ",100,100\r\n"},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.Name; }

class Redraw : public ::testing::TestWithParam<Case> {};

TEST_P(Redraw, AFreshTerminalFedTheRedrawIsTheLiveOne) {
  const Case& c = GetParam();
  TestTerminal live, replay;
  live.Feed(c.Before);
  const std::string redraw = ScreenRedraw(live.St);
  ASSERT_FALSE(redraw.empty());
  replay.Feed(redraw);
  {
    SCOPED_TRACE("at the start");
    ExpectAlike(live, replay);
  }
  live.Feed(c.After);
  replay.Feed(c.After);
  SCOPED_TRACE("after what followed");
  ExpectAlike(live, replay);
}

INSTANTIATE_TEST_SUITE_P(States, Redraw, ::testing::ValuesIn(Cases), [](const auto& info) {
  std::string name;
  for (const char ch : std::string(info.param.Name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

TEST(RedrawAtStart, ATerminalAsItStartsNeedsNone) {
  TestTerminal t;
  EXPECT_EQ(ScreenRedraw(t.St), "");
  t.Feed("\x1b[2J");  // cleared and home: still the start
  EXPECT_EQ(ScreenRedraw(t.St), "");
  t.Feed(" ");
  EXPECT_NE(ScreenRedraw(t.St), "");
}

// Bytes read but left for the next tick (a flood) reach the screen after the recording began.
TEST(RedrawAtStart, BytesReadButNotShownYetFollowTheRedraw) {
  TestTerminal live, replay;
  live.Feed("ab");
  live.St.RxCarry = "cd";
  replay.Feed(ScreenRedraw(live.St));
  live.Feed(std::exchange(live.St.RxCarry, std::string()));
  ExpectAlike(live, replay);
}

// Local echo: the typed characters shown between what the port brings, and the recording that
// keeps both.
TEST(LocalEcho, TheRecordedBytesShowWhatTheEchoShowed) {
  struct Step {
    std::string Peer;
    std::string Typed;
  };
  const std::vector<std::vector<Step>> sessions = {
      {{"READY\r\n", "10 PRINT\r\n"}, {"", "\b\tX\a\x05"}, {"\x1b[31mOK", "y"}},
      // A graphics command ended by CR alone: the peer's next LF is still to be swallowed, and
      // the echoed Enter's LF moves the line all the same.
      {{"\x10PLOT 1,1\r", "\r\n"}, {"\nAfter", "z\r\n"}, {"\nend", ""}},
  };
  for (size_t i = 0; i < sessions.size(); ++i) {
    SCOPED_TRACE(i);
    TestTerminal live, replay;
    std::string recording;
    for (const Step& s : sessions[i]) {
      live.Feed(s.Peer);
      recording += s.Peer;
      for (const char ch : s.Typed) {
        recording += LocalEchoBytes(live.St, static_cast<uint8_t>(ch));
        EmitChar(live.St, static_cast<uint8_t>(ch));
      }
    }
    replay.Feed(recording);
    ExpectAlike(live, replay);
  }
}

// A character typed into a half-received sequence cannot be carried without breaking it: the
// recording keeps the sequence whole instead.
TEST(LocalEcho, NothingIsKeptInsideAHalfReceivedSequence) {
  TestTerminal t;
  t.Feed("\x1b[3");
  EXPECT_EQ(LocalEchoBytes(t.St, 'x'), "");
  t.Feed("1m\x10LINE 1");
  EXPECT_EQ(LocalEchoBytes(t.St, 'x'), "");
  t.Feed(",2,3,4\r\n");
  EXPECT_EQ(LocalEchoBytes(t.St, 'x'), "x");
  EXPECT_EQ(LocalEchoBytes(t.St, '\x10'), "") << "a byte that shows nothing starts nothing either";
  EXPECT_EQ(LocalEchoBytes(t.St, '\x1b'), "");
}

// Alt+C: the overlay cleared from the keyboard, with the peer's next new line still to be
// swallowed or not.
TEST(LocalOverlayClear, TheRecordedCommandClearsAsTheKeyDid) {
  for (const std::string& before : {"\x10PLOT 1,1\r\n"s, "\x10PLOT 1,1\r"s}) {
    SCOPED_TRACE(before);
    TestTerminal live, replay;
    live.Feed(before);
    const std::string recording = before + LocalOverlayClearBytes(live.St);
    GfxClear(live.St, 0, 0, GfxWidth(live.St), GfxHeight(live.St));
    replay.Feed(recording);
    ExpectAlike(live, replay);
    live.Feed("\nX\x10PLOT 2,2\r\n");
    replay.Feed("\nX\x10PLOT 2,2\r\n");
    ExpectAlike(live, replay);
  }
  TestTerminal t;
  t.Feed("\x1b[");
  EXPECT_EQ(LocalOverlayClearBytes(t.St), "");
}

}  // namespace
}  // namespace quorvel::test
