// SPDX-License-Identifier: MIT
// The graphics stage: framing, keywords, numbers, verdicts, what is passed on, and the pipeline.
#include <gtest/gtest.h>

#include <functional>

#include "engine/command_list.h"
#include "graphics/gfx_overlay.h"
#include "graphics/gfx_parser.h"
#include "support/fakes.h"

namespace quorvel {
namespace {

using test::TestTerminal;

// Sends byte strings through the graphics stage and checks what it draws, what it passes on, what
// it reports and which state it leaves behind. A DLE opens a command and a CR closes it. A command
// that passes makes its drawing call and vanishes, while one that fails returns its bytes
// unchanged as text. The GfxParser tests call the stage directly, or its number reader, and the
// GfxPipeline tests feed the whole terminal, where the escape stage comes first. After a passed
// command one LF stays due to be swallowed, so many results depend on the bytes that came earlier.
const std::string Dle = "\x10";

// Output of the graphics stage alone for a byte string.
std::string Filter(TestTerminal& t, const std::string& bytes) {
  // Looping as unsigned char keeps bytes from 0x80 up, such as the \xff in a stream case, at 128
  // to 255 instead of negative values.
  std::string out;
  for (unsigned char b : bytes) out += GfxFilter(t.St, b);
  return out;
}

// The same picture on both terminals, so that copies, fills and scrolls have something to act on.
void Prime(TerminalState& st) {
  // The four lines close a square from 20,20 to 60,60, so FILL 40 40 starts inside it and FILL 0 0
  // outside it.
  GfxInk(st, 0, 0, 255, 1);
  GfxLine(st, 20, 20, 60, 20);
  GfxLine(st, 60, 20, 60, 60);
  GfxLine(st, 60, 60, 20, 60);
  GfxLine(st, 20, 60, 20, 20);
  // A colour unlike the outline's makes whatever the tested command draws show up in the bitmap
  // comparison.
  GfxInk(st, 255, 0, 0, 1);
  GfxMoveTo(st, 0, 0);
}

// Pen and brush state are compared as well as pixels, because INK and MOVETO draw nothing and a
// wrong result would not show in the bitmap.
void ExpectSameOverlay(const TestTerminal& got, const TestTerminal& want, const std::string& label) {
  EXPECT_TRUE(got.Overlay.Bitmap() == want.Overlay.Bitmap()) << label;
  EXPECT_EQ(got.Overlay.PenColor, want.Overlay.PenColor) << label;
  EXPECT_EQ(got.Overlay.PenWidth, want.Overlay.PenWidth) << label;
  EXPECT_EQ(got.Overlay.PenX, want.Overlay.PenX) << label;
  EXPECT_EQ(got.Overlay.PenY, want.Overlay.PenY) << label;
  EXPECT_EQ(got.Overlay.BrushColor, want.Overlay.BrushColor) << label;
}

struct CommandCase {
  // The text is a std::string rather than a char pointer because it is joined between the DLE and
  // the CR. One case splits its literal after \x10, since the digit 3 that follows would otherwise
  // be read as part of the hex escape.
  std::string Text;                          // between DLE and CR
  std::function<void(TerminalState&)> Call;  // the primitive call it must make; empty = FAIL
};

// Spaces, tabs, commas, semicolons and even a DLE inside the command separate tokens, keywords
// ignore case, and surplus arguments are ignored. Numbers lose their fraction and keep their low
// 32 bits: 4294967306 is 2^32 + 10 and plots at 10. Ink colours keep only their low 8 bits, so 256
// gives 0, -1 gives 255 and 258 gives 2. The "?" cases have an empty lambda, not nullptr, because
// they must pass without changing the overlay.
const CommandCase CommandCases[] = {
    {"PLOT 10 20", [](TerminalState& s) { GfxPlot(s, 10, 20); }},
    {"plot,10;20", [](TerminalState& s) { GfxPlot(s, 10, 20); }},
    {"P 10 20", [](TerminalState& s) { GfxPlot(s, 10, 20); }},
    {"p 10 20", [](TerminalState& s) { GfxPlot(s, 10, 20); }},
    {"   PLOT  \t 10 ,;, 20   ", [](TerminalState& s) { GfxPlot(s, 10, 20); }},
    {"PlOt 10 20", [](TerminalState& s) { GfxPlot(s, 10, 20); }},
    {"PLOT 10.9 3.7", [](TerminalState& s) { GfxPlot(s, 10, 3); }},
    {"PLOT 1e2 5", [](TerminalState& s) { GfxPlot(s, 100, 5); }},
    {"PLOT 10,9 3", [](TerminalState& s) { GfxPlot(s, 10, 9); }},
    {"PLOT 10 20 30 junk", [](TerminalState& s) { GfxPlot(s, 10, 20); }},
    {"PLOT\x10"
     "3 4",
     [](TerminalState& s) { GfxPlot(s, 3, 4); }},
    {"PLOT 4294967306 20", [](TerminalState& s) { GfxPlot(s, 10, 20); }},
    {"PLOT -9223372036854775808 7", [](TerminalState& s) { GfxPlot(s, 0, 7); }},
    {"MOVETO -3.7 2147483648", [](TerminalState& s) { GfxMoveTo(s, -3, INT32_MIN); }},
    {"M 5 5", [](TerminalState& s) { GfxMoveTo(s, 5, 5); }},
    {"DRAWTO 50 5", [](TerminalState& s) { GfxDrawTo(s, 50, 5); }},
    {"d 50 50", [](TerminalState& s) { GfxDrawTo(s, 50, 50); }},
    {"LINE 0 0 100 100", [](TerminalState& s) { GfxLine(s, 0, 0, 100, 100); }},
    {"L 5 100 300 7", [](TerminalState& s) { GfxLine(s, 5, 100, 300, 7); }},
    {"CLEAR 30 30 50 50", [](TerminalState& s) { GfxClear(s, 30, 30, 50, 50); }},
    {"C 0 0 640 288", [](TerminalState& s) { GfxClear(s, 0, 0, 640, 288); }},
    {"INK 255 0 0 3", [](TerminalState& s) { GfxInk(s, 255, 0, 0, 3); }},
    {"INK 256 -1 0 1", [](TerminalState& s) { GfxInk(s, 0, 255, 0, 1); }},
    {"ink 1 2 3 -3", [](TerminalState& s) { GfxInk(s, 1, 2, 3, -3); }},
    {"I 511 258 -256 0", [](TerminalState& s) { GfxInk(s, 255, 2, 0, 0); }},
    {"ARC 0 0 100 100 0 90.7", [](TerminalState& s) { GfxArc(s, 0, 0, 100, 100, 0, 90); }},
    {"A 10 10 200 80 90 -45", [](TerminalState& s) { GfxArc(s, 10, 10, 200, 80, 90, -45); }},
    {"FILL 40 40", [](TerminalState& s) { GfxFill(s, 40, 40); }},
    {"f 0 0", [](TerminalState& s) { GfxFill(s, 0, 0); }},
    {"SCROLL 0 0 99 99 10 -5", [](TerminalState& s) { GfxScroll(s, 0, 0, 99, 99, 10, -5); }},
    {"S 0 0 639 287 0 -12", [](TerminalState& s) { GfxScroll(s, 0, 0, 639, 287, 0, -12); }},
    {"?", [](TerminalState&) {}},
    {"? 1 2", [](TerminalState&) {}},
    {"", nullptr},
    {" ,; \t", nullptr},
    {"PLOT 10", nullptr},
    {"PLOT", nullptr},
    {"PLOT x 5", nullptr},
    {"PLOT 10.9.1 5", nullptr},
    {"PLOT 0x10 5", nullptr},
    {"PLOT 9223372036854775808 0", nullptr},
    {"PLOT 1e19 0", nullptr},
    {"CIRCLE 1 2 3", nullptr},
    {"X 1 2", nullptr},
    {"PLOTS 1 2", nullptr},
    {"\xE9 1 2", nullptr},
    {"LINE 1 2 3", nullptr},
    {"ARC 0 0 100 100 0", nullptr},
    {"SCROLL 0 0 10 10 1 +", nullptr},
};

// One terminal gets the command as bytes and the other the direct call, both from the same primed
// picture. For a failing case the second stays as primed, so the comparison also proves that a
// failed command draws nothing.
TEST(GfxParser, EachCommandMakesItsCallOrFails) {
  for (const CommandCase& c : CommandCases) {
    TestTerminal got, want;
    Prime(got.St);
    Prime(want.St);
    const std::string bytes = Dle + c.Text + "\r";
    const std::string out = Filter(got, bytes);
    // A std::function built from nullptr tests false, which marks the cases that must fail.
    if (c.Call) {
      c.Call(want.St);
      EXPECT_EQ(out, "") << c.Text;
      EXPECT_TRUE(got.St.SkipLf) << c.Text;
    } else {
      // The DLE and the CR come back too, so later stages receive the exact bytes that arrived.
      EXPECT_EQ(out, bytes) << c.Text;
      EXPECT_FALSE(got.St.SkipLf) << c.Text;
    }
    EXPECT_FALSE(got.St.GfxActive) << c.Text;
    EXPECT_TRUE(got.St.GfxBuffer.empty()) << c.Text;
    ExpectSameOverlay(got, want, c.Text);
    // ASSERT stops here if there is no report, because the next line reads the first one.
    ASSERT_EQ(got.Commands.Lines.size(), 1u) << c.Text;
    // The report spells the DLE out and leaves off the closing CR.
    EXPECT_EQ(got.Commands.Lines[0], std::string("000001  ") + (c.Call ? "PASS: <DLE>" : "FAIL: <DLE>") + c.Text);
  }
}

// Value counts only when Ok is true; the zeros beside failing tokens are never compared.
struct NumberCase {
  const char* Token;
  bool Ok;
  int32_t Value;
};

TEST(GfxParser, NumberTokens) {
  const NumberCase cases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"+42", true, 42},
      {"-42", true, -42},
      {"10.9", true, 10},
      {"-3.7", true, -3},
      {"-0.9", true, 0},
      {".5", true, 0},
      {"7.", true, 7},
      {"-.5e1", true, -5},
      {"1e2", true, 100},
      {"1E+2", true, 100},
      {"12345e-2", true, 123},
      {"2.5e3", true, 2500},
      {"0.000015e5", true, 1},
      {"1e-999999999999", true, 0},
      {"0e999999999999", true, 0},
      {"0000000000000000000000000012", true, 12},
      {"2147483647", true, INT32_MAX},
      {"2147483648", true, INT32_MIN},
      {"4294967296", true, 0},
      {"4294967295", true, -1},
      {"-2147483649", true, INT32_MAX},
      {"9223372036854775807", true, -1},
      {"9223372036854775807.999", true, -1},
      {"-9223372036854775808", true, 0},
      {"-9223372036854775808.5", true, 0},
      {"9.223372036854775807e18", true, -1},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"1e19", false, 0},
      {"1e999999999999", false, 0},
      {"", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {".", false, 0},
      {"-.", false, 0},
      {"e5", false, 0},
      {"1e", false, 0},
      {"1e+", false, 0},
      {"1.2.3", false, 0},
      {"+-1", false, 0},
      {"1x", false, 0},
      {"0x10", false, 0},
      {"1e2.5", false, 0},
      {"inf", false, 0},
      {"nan", false, 0},
      {"\xB2", false, 0},
  };
  for (const NumberCase& c : cases) {
    // No accepted case expects 12345, so a parse that reports success without storing a value is
    // caught.
    int32_t value = 12345;
    EXPECT_EQ(ParseGfxNumber(c.Token, value), c.Ok) << c.Token;
    if (c.Ok) {
      EXPECT_EQ(value, c.Value) << c.Token;
    }
  }
}

struct StreamCase {
  std::string Input;
  std::string Output;  // what the stage passes on
  std::vector<std::string> Reports;
  // The state after the last input byte: true while the LF of a passed command is still awaited.
  bool SkipLf;
};

// The pending LF survives ordinary text: in "AB\n\n" after a passed command the first LF is
// dropped and the second passes. A command without its CR yields neither output nor report, and an
// LF inside it does not end it.
TEST(GfxParser, WhatIsPassedOnAndWhichLfIsSwallowed) {
  const StreamCase cases[] = {
      {"\x10PLOT 10 20\r\n", "", {"000001  PASS: <DLE>PLOT 10 20"}, false},
      {"\x10PLOT 10 20\r", "", {"000001  PASS: <DLE>PLOT 10 20"}, true},
      {"\x10PLOT 10 20\rAB\n\n", "AB\n", {"000001  PASS: <DLE>PLOT 10 20"}, false},
      {"\x10PLOT 10\r\n", "\x10PLOT 10\r\n", {"000001  FAIL: <DLE>PLOT 10"}, false},
      {"xy\x10PLOT 1 2\r\n", "xy", {"000001  PASS: <DLE>PLOT 1 2"}, false},
      {"\x10\r", "\x10\r", {"000001  FAIL: <DLE>"}, false},
      {"\x10PLOT 1 2", "", {}, false},
      {"\x10PLOT 1 2\nmore text", "", {}, false},
      // The LF that a passed command leaves pending is swallowed even inside the next command.
      {"\x10P 1 1\r\x10P\n 2 2\r\n", "", {"000001  PASS: <DLE>P 1 1", "000002  PASS: <DLE>P 2 2"}, false},
      // A failed command neither sets nor clears a pending LF.
      {"\x10P 1 1\r\x10P 2\r\n", "\x10P 2\r", {"000001  PASS: <DLE>P 1 1", "000002  FAIL: <DLE>P 2"}, false},
      {"\x10P\x10\x10Q\r", "\x10P\x10\x10Q\r", {"000001  FAIL: <DLE>P\x10\x10Q"}, false},
      {"\x10P\x1b\x7f\xff\r", "\x10P\x1b\x7f\xff\r", {"000001  FAIL: <DLE>P\x1b\x7f\xff"}, false},
      {"\n\r\x1b", "\n\r\x1b", {}, false},
  };
  for (const StreamCase& c : cases) {
    // A fresh terminal for each case starts the report numbers at 000001 and leaves no LF pending
    // from the case before.
    TestTerminal t;
    EXPECT_EQ(Filter(t, c.Input), c.Output) << c.Input;
    EXPECT_EQ(t.Commands.Lines, c.Reports) << c.Input;
    EXPECT_EQ(t.St.SkipLf, c.SkipLf) << c.Input;
  }
}

// Hiding the window stops the reports and the command counter, but drawing, LF swallowing and the
// return of failed commands go on as usual.
TEST(GfxParser, HiddenCommandWindowChangesNothingElse) {
  TestTerminal t;
  t.Commands.Visible = false;
  EXPECT_EQ(Filter(t, "\x10PLOT 10 20\r\n\x10PLOT 1\r"), "\x10PLOT 1\r");
  EXPECT_TRUE(t.Commands.Lines.empty());
  EXPECT_EQ(t.St.CommandCount, 0);
  EXPECT_EQ(t.OverlayPixel(10, 20), 0xFF0000u);
}

TEST(GfxParser, SizeQueryWritesTheSizeAtOnce) {
  for (const std::string text : {"?", "? 1 2", "  ?  junk"}) {
    TestTerminal t;
    t.St.Online = true;
    // The handle and the online flag are set by hand, so that the reply has a port to go to.
    t.St.PortHandle = t.Serial.NextHandle;
    EXPECT_EQ(Filter(t, Dle + text + "\r"), "") << text;
    EXPECT_EQ(t.Serial.Writes, std::vector<std::string>{"640, 288\r"}) << text;
    // The reply goes straight to the port as a single write instead of waiting in the transmit
    // queue.
    EXPECT_TRUE(t.St.TxQueue.empty()) << text;
    EXPECT_EQ(t.Commands.Lines.back(), "000001  PASS: <DLE>" + text);
  }
}

TEST(GfxParser, SizeReplyFollowsTheOverlaySize) {
  TestTerminal t;
  t.St.Online = true;
  t.St.PortHandle = t.Serial.NextHandle;
  // Both sides are doubled from 640 by 288, so a reply with fixed numbers would fail here.
  t.Overlay.Resize(1280, 576);
  Filter(t, "\x10?\r");
  EXPECT_EQ(t.Serial.Written, "1280, 576\r");
}

// A query passes because it is well formed, not because its reply went out, so its bytes and its
// LF are removed as usual.
TEST(GfxParser, UnansweredSizeQueryStillPasses) {
  TestTerminal t;  // port closed
  EXPECT_EQ(Filter(t, "\x10?\r\n"), "");
  EXPECT_TRUE(t.Serial.Written.empty());
  EXPECT_EQ(t.Commands.Lines, std::vector<std::string>{"000001  PASS: <DLE>?"});
}

// The byte that would make the buffer GfxBufferLimit long without ending it fails the command.
TEST(GfxParser, BufferBound) {
  const std::string head = "\x10PLOT 1 2";
  // The head is 9 bytes with its DLE, so the padding is GfxBufferLimit - 10 spaces, which the
  // parser skips as separators.
  const std::string padding(GfxBufferLimit - 1 - head.size(), ' ');  // buffer one short of the bound

  {
    TestTerminal t;
    EXPECT_EQ(Filter(t, head + padding + "\r"), "");  // the CR as the last byte still ends it
    EXPECT_EQ(t.OverlayPixel(1, 2), 0xFF0000u);
    EXPECT_EQ(t.Commands.Lines.back(), "000001  PASS: <DLE>PLOT 1 2" + padding);
  }
  {
    TestTerminal t;
    Filter(t, "\x10P 0 0\r");  // leaves an LF pending
    EXPECT_EQ(Filter(t, head + padding), "");
    EXPECT_EQ(t.St.GfxBuffer.size(), GfxBufferLimit - 1);
    const std::string out = Filter(t, "x");
    EXPECT_EQ(out, head + padding + "x");
    EXPECT_EQ(out.size(), GfxBufferLimit);
    EXPECT_EQ(t.Commands.Lines.back(), "000002  FAIL: <DLE>PLOT 1 2" + padding + "x");
    EXPECT_FALSE(t.St.GfxActive);
    EXPECT_TRUE(t.St.GfxBuffer.empty());
    // The LF left pending by "P 0 0" is still due, as an overlong command does not clear it
    // either.
    EXPECT_TRUE(t.St.SkipLf);
    EXPECT_EQ(t.OverlayPixel(1, 2), 0u);
    // What follows is text again until the next DLE, which starts a new command.
    EXPECT_EQ(Filter(t, "ab\r\n\x10PLOT 3 4\r"), "ab\r");
    EXPECT_EQ(t.OverlayPixel(3, 4), 0xFF0000u);
  }
}

// The input is 64 * 4096 = 262144 bytes without a CR. With a bound of 65536, 16 chunks fill one
// command; the DLE of the first opens it and the other 15 are merely collected, which makes four
// failures.
TEST(GfxParser, EndlessCommandStaysBounded) {
  TestTerminal t;
  std::string out;
  std::string chunk(4096, 'z');
  chunk[0] = '\x10';
  for (int i = 0; i < 64; ++i) {
    out += Filter(t, chunk);
    ASSERT_LT(t.St.GfxBuffer.size(), GfxBufferLimit);
  }
  EXPECT_EQ(out.size() % GfxBufferLimit, 0u);
  EXPECT_EQ(out.size(), 4 * GfxBufferLimit);
  EXPECT_EQ(t.Commands.Lines.size(), 4u);
}

// Through the whole pipeline: the escape stage sees every byte first.
TEST(GfxPipeline, EscapeSequenceInsideACommand) {
  // The escape sequence is taken out before the graphics stage, which therefore collects "PLOT 1
  // 2". Its report comes first because it completes while the command is still open.
  TestTerminal t;
  t.Feed("\x10PLOT 1\x1b[2J 2\r\nOK");
  EXPECT_EQ(t.OverlayPixel(1, 2), 0xFF0000u);
  EXPECT_EQ(t.Commands.Lines, (std::vector<std::string>{"000001  PASS: <ESC>[2J", "000002  PASS: <DLE>PLOT 1 2"}));
  EXPECT_EQ(t.RowTrimmed(1), "OK");
}

TEST(GfxPipeline, FailedEscapeSequenceReleasedIntoACommand) {
  TestTerminal t;
  // ESC ( fails; its two bytes are collected, so the token "3\x1b(" is no number.
  t.Feed("\x10PLOT 3\x1b(B 4\r\n");
  EXPECT_EQ(t.OverlayPixel(3, 4), 0u);
  EXPECT_EQ(t.Commands.Lines, (std::vector<std::string>{"000001  FAIL: <ESC>(", "000002  FAIL: <DLE>PLOT 3\x1b(B 4"}));
  EXPECT_EQ(t.RowTrimmed(1), "PLOT 3(B 4");
  // The CR and LF of a failed command reach the screen and move the cursor down a row.
  EXPECT_EQ(t.St.CurRow, 2);
}

TEST(GfxPipeline, DleInsideAnUnfinishedEscapeSequence) {
  TestTerminal t;
  // The DLE breaks the escape sequence, and the released bytes end with that same DLE, which then
  // opens the graphics command. Only "[" is left to show before the "A".
  t.Feed("\x1b[\x10PLOT 5 6\r\nA");
  EXPECT_EQ(t.OverlayPixel(5, 6), 0xFF0000u);
  ASSERT_EQ(t.Commands.Lines.size(), 2u);
  EXPECT_EQ(t.Commands.Lines[0], "000001  FAIL: <ESC>[\x10");
  EXPECT_EQ(t.Commands.Lines[1], "000002  PASS: <DLE>PLOT 5 6");
  EXPECT_EQ(t.RowTrimmed(1), "[A");
}

TEST(GfxPipeline, FailedCommandShowsOnTheScreen) {
  TestTerminal t;
  // The failed command appears where it arrived, after "ab", and its CR and LF put "c" on the next
  // row.
  t.Feed("ab\x10PLOT 10\r\nc");
  EXPECT_EQ(t.RowTrimmed(1), "abPLOT 10");
  EXPECT_EQ(t.RowTrimmed(2), "c");
  EXPECT_EQ(t.St.CurRow, 2);
}

TEST(GfxPipeline, PassedCommandLeavesNoTrace) {
  TestTerminal t;
  t.Feed("ab\x10PLOT 10 20\rcd\n");
  EXPECT_EQ(t.RowTrimmed(1), "abcd");
  EXPECT_EQ(t.St.CurRow, 1);  // the LF after "cd" was the one the command left pending
  EXPECT_EQ(t.OverlayPixel(10, 20), 0xFF0000u);
}

}  // namespace
}  // namespace quorvel
