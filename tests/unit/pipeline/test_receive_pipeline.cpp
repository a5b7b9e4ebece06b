// SPDX-License-Identifier: MIT
// The receive pipeline: stage order, released bytes reaching the screen, and the idle fast path.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/char_output.h"
#include "engine/esc_interpreter.h"
#include "graphics/gfx_parser.h"
#include "pipeline/receive_pipeline.h"
#include "support/fakes.h"

namespace quorvel {
namespace {

// Feeds whole byte streams to a test terminal and compares the state they leave behind. A byte
// passes the escape filter, then the graphics filter, then character output; a filter may hold
// bytes back and later release them to the next stage or consume them. Table-driven cases check
// chosen rows, the cursor and the command lines, while the split and shortcut tests compare
// complete terminals through one text dump.
const std::string E = "\x1b";

// Everything a byte stream can change, as one comparable text.
std::string Dump(test::TestTerminal& t) {
  const TerminalState& s = t.St;
  std::string d;
  for (int r = 1; r <= 24; ++r)
    for (int c = 1; c <= 80; ++c) {
      const Cell& cell = s.Screen.At(c, r);
      // Four raw bytes per cell, so a difference in colour or style shows even where the text is
      // the same.
      d += {static_cast<char>(cell.Ch), static_cast<char>(cell.Fg), static_cast<char>(cell.Bg),
            static_cast<char>(cell.Style)};
    }
  for (int32_t v :
       {s.CurCol, s.CurRow, s.SavedCol, s.SavedRow, s.ScrollTop, s.ScrollBottom, s.FgIndex, s.BgIndex,
        int32_t{s.TextStyle}, int32_t{s.Faint}, int32_t{s.Reverse}, int32_t{s.LastChar}, int32_t{s.CursorTouched},
        int32_t{s.EscActive}, int32_t{s.GfxActive}, int32_t{s.SkipLf}, s.CommandCount})
    d += "|" + std::to_string(v);
  d += "|" + s.EscBuffer + "|" + s.GfxBuffer + "|" + s.TxQueue + "|" + t.Serial.Written;
  for (const std::string& line : t.Commands.Lines) d += "\n" + line;
  const QImage& overlay = t.Overlay.Bitmap();
  d.append(reinterpret_cast<const char*>(overlay.constBits()), overlay.sizeInBytes());
  return d;
}

// Rows and columns count from 1. Only the listed rows are compared, but the command lines must
// match as a whole, so an empty list demands that none were written.
struct StreamCase {
  const char* name;
  std::string input;
  std::vector<std::pair<int, std::string>> rows;  // {row, trimmed text}
  int col, row;
  std::vector<std::string> lines;
};

// Each stream fed to a fresh terminal: rows, cursor and command lines as the case says.
template <size_t N>
void ExpectStreams(const StreamCase (&cases)[N]) {
  for (const StreamCase& c : cases) {
    test::TestTerminal t;
    t.Feed(c.input);
    for (const auto& [row, text] : c.rows) EXPECT_EQ(t.RowTrimmed(row), text) << c.name << " row " << row;
    EXPECT_EQ(t.St.CurCol, c.col) << c.name;
    EXPECT_EQ(t.St.CurRow, c.row) << c.name;
    EXPECT_EQ(t.Commands.Lines, c.lines) << c.name;
  }
}

TEST(ReceivePipeline, BytesReachTheScreenThroughTheStagesInOrder) {
  // In the first case A moves the cursor to column 2, the erase clears the screen and homes it,
  // and B lands in column 1, leaving the cursor at column 2. A failed sequence loses its ESC on
  // screen but its other bytes are drawn as text.
  const StreamCase cases[] = {
      {"erase between letters", "A" + E + "[2JB", {{1, "B"}}, 2, 1, {"000001  PASS: <ESC>[2J"}},
      {"failed ESC ( releases", E + "(B", {{1, "(B"}}, 3, 1, {"000001  FAIL: <ESC>("}},
      {"private sequence drawn", E + "[?25l", {{1, "[?25l"}}, 6, 1, {"000001  FAIL: <ESC>[?"}},
      {"NUL changes nothing", std::string(1, '\0'), {{1, ""}}, 1, 1, {}},
      {"ESC ends an unfinished sequence", E + "[1" + E + "[2J", {{1, "[1[2J"}}, 6, 1, {"000001  FAIL: <ESC>[1" + E}},
      {"text and line ends", "OK\r\nno", {{1, "OK"}, {2, "no"}}, 3, 2, {}},
      {"attributes pass silently",
       E + "[31mred" + E + "[m",
       {{1, "red"}},
       4,
       1,
       {"000001  PASS: <ESC>[31m", "000002  PASS: <ESC>[m"}},
      {"positioning then text",
       E + "[3;70Hxyz" + E + "[1;1H!",
       {{1, "!"}, {3, std::string(69, ' ') + "xyz"}},
       2,
       1,
       {"000001  PASS: <ESC>[3;70H", "000002  PASS: <ESC>[1;1H"}},
  };
  ExpectStreams(cases);
}

TEST(ReceivePipeline, EscapeAndGraphicsStagesInterleaveDepthFirst) {
  const std::string dle = "\x10";
  // A command ends at CR. If it passes, the CR and a following LF are consumed, so OK stays on row
  // 1. If it fails, its bytes are drawn and its CR acts: in the last case PLOT 2( 2 appears, the
  // cursor returns to column 1 and z replaces the P.
  const StreamCase cases[] = {
      {"DLE ends an unfinished sequence and starts a command",
       E + "[1" + dle + "PLOT 5 5\r\nOK",
       {{1, "[1OK"}},
       5,
       1,
       {"000001  FAIL: <ESC>[1" + dle, "000002  PASS: <DLE>PLOT 5 5"}},
      {"passed command swallows its LF",
       dle + "LINE 0 0 9 9\r\nOK",
       {{1, "OK"}, {2, ""}},
       3,
       1,
       {"000001  PASS: <DLE>LINE 0 0 9 9"}},
      {"failed command is drawn, its LF kept",
       dle + "BAD 1\r\nx",
       {{1, "BAD 1"}, {2, "x"}},
       2,
       2,
       {"000001  FAIL: <DLE>BAD 1"}},
      {"a passed sequence inside a command never reaches it",
       dle + "PLOT 1" + E + "[2J 1\r",
       {{1, ""}},
       1,
       1,
       {"000001  PASS: <ESC>[2J", "000002  PASS: <DLE>PLOT 1 1"}},
      {"a failed sequence's bytes join the command",
       dle + "PLOT 2" + E + "( 2\rz",
       {{1, "zLOT 2( 2"}},
       2,
       1,
       {"000001  FAIL: <ESC>(", "000002  FAIL: <DLE>PLOT 2" + E + "( 2"}},
  };
  ExpectStreams(cases);
  test::TestTerminal t;
  t.Feed(E + "[1" + dle + "PLOT 5 5\r");
  // The table above compares text only; this shows that the command started by the interrupting
  // DLE really drew.
  EXPECT_NE(t.OverlayPixel(5, 5), 0u);
}

TEST(ReceivePipeline, EnqThroughThePipelineQueuesAck) {
  test::TestTerminal t;
  // One ENQ comes before a complete sequence and one after it, so each must be answered with its
  // own ACK.
  t.Feed("\x05" + E + "[A\x05");
  EXPECT_EQ(t.St.TxQueue, "\x06\x06");
}

TEST(ReceivePipeline, ReleasedBytesAreLoggedAsText) {
  test::TestTerminal t;
  t.St.LogFile = t.Files.Create("log");
  t.St.Logging = true;
  // The failed sequence adds its parenthesis to the log without the ESC, and the passed one adds
  // nothing.
  t.Feed("a" + E + "(b" + E + "[Kc");
  t.St.LogFile->Close();
  EXPECT_EQ(t.Files.Disk["log"], "a(bc");
}

// A stream that exercises every stage: text, wraps, passing and failing sequences, graphics
// frames, control bytes.
std::string MixedStream() {
  std::string s = "Hello\r\n" + E + "[5;10Hx" + E + "[31;1mred" + E + "[0m" + E + "[?7h";
  // 85 letters are more than a row's 80 columns, so the text wraps wherever it starts.
  s += std::string(85, 'w') + "\t\b" + E + "[2;4r" + E + "D" + E + "M" + E + "7" + E + "[H" + E + "8";
  // A hex escape takes in every hex digit after it, so the literal must end between \x10 and BAD.
  s += "\x10"
       "LINE 0 0 9 9\r\nafter\x10"
       "BAD\r\n" +
       E + "[1" + E + "[K" + E + "(B\x05" + E + "[J";
  return s;
}

TEST(ReceivePipeline, SplittingTheStreamAnywhereGivesTheSameResult) {
  const std::string stream = MixedStream();
  test::TestTerminal whole;
  whole.Feed(stream);
  const std::string want = Dump(whole);
  // Both parts are non-empty at every cut, including cuts inside a sequence or command, so
  // unfinished input has to survive between two Feed calls.
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    test::TestTerminal t;
    t.Feed(stream.substr(0, cut));
    t.Feed(stream.substr(cut));
    ASSERT_EQ(Dump(t), want) << "cut at " << cut;
  }
}

// The three stages chained exactly as described, without the idle shortcut.
void FeedThroughEveryStage(TerminalState& st, uint8_t b) {
  // Each released byte runs through the later stages before the next one is taken, which keeps the
  // drawing order equal to the release order.
  for (char c1 : EscFilter(st, b))
    for (char c2 : GfxFilter(st, static_cast<uint8_t>(c1))) EmitChar(st, static_cast<uint8_t>(c2));
}

TEST(ReceivePipeline, IdleShortcutChangesNothing) {
  // Bytes weighted towards the ones that steer the stages.
  const std::string alphabet = "\x1b\x1b[[[;;0123456789ABCDHJKfmr78EM?(\x10\x10\r\r\n\n\t\b\x05 azLINEPLOT,\x7f\xff";
  // The fixed seed repeats the same bytes on every run, so a failing round can be reproduced.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 200; ++round) {
    test::TestTerminal fast, plain;
    for (int i = 0; i < 400; ++i) {
      // Characters repeated in the alphabet come up more often: '[' stands there three times and
      // is three times as likely as 'A'.
      const uint8_t b = static_cast<uint8_t>(alphabet[rng() % alphabet.size()]);
      FeedByte(fast.St, b);
      FeedThroughEveryStage(plain.St, b);
    }
    // Compared once per 400 bytes, so a difference must still be visible at the end of the round
    // to be caught.
    ASSERT_EQ(Dump(fast), Dump(plain)) << "round " << round;
  }
}

}  // namespace
}  // namespace quorvel
