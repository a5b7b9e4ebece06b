// SPDX-License-Identifier: MIT
// Fuzzes the graphics stage through the pipeline: raw bytes after a DLE, and well-formed commands
// whose numbers are drawn from the extremes a hostile peer would send. Every command must finish
// quickly and leave the stage and the overlay consistent.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "graphics/gfx_parser.h"
#include "pipeline/receive_pipeline.h"
#include "support/fakes.h"

namespace {

// Far above the slowest command measured (under a millisecond), far below a hang.
constexpr double CommandBudgetMs = 250;

using quorvel::fuzz::Check;
using quorvel::fuzz::Reader;

// Full words, single letters and odd casings are drawn alike. The table doesn't say which of them
// the parser accepts, because only the terminal's state after a command is checked, not its
// verdict.
const char* const Keywords[] = {"CLEAR",  "INK", "LINE", "PLOT",   "ARC", "FILL", "MOVETO", "DRAWTO",
                                "SCROLL", "?",   "c",    "i",      "l",   "p",    "a",      "f",
                                "m",      "d",   "s",    "scroll", "Arc", "ink"};
constexpr size_t KeywordCount = sizeof Keywords / sizeof Keywords[0];

// Kept as text so that the spelling itself reaches the parser. Values come in neighbours around an
// edge: 639 and 640, 287 and 288 for the bitmap, then the ends of the 32-bit and 64-bit integers
// and one past some of them. 1e-400 is too small for a double, and 0e99999 is zero despite its
// huge exponent.
const char* const Extremes[] = {"0",
                                "1",
                                "-1",
                                "2",
                                "100",
                                "639",
                                "640",
                                "287",
                                "288",
                                "-640",
                                "360",
                                "-360",
                                "90",
                                "45",
                                "2147483647",
                                "-2147483648",
                                "2147483648",
                                "-2147483649",
                                "4294967295",
                                "4294967296",
                                "2000000000",
                                "-2000000000",
                                "1000000000",
                                "-999999900",
                                "9223372036854775807",
                                "-9223372036854775808",
                                "9.99e18",
                                "-1e9",
                                "1e5",
                                "16384",
                                "-16384",
                                "16385",
                                "702",
                                "703",
                                "1408",
                                "0.5",
                                "-0.5",
                                "3.999",
                                ".7e3",
                                "1e-400",
                                "0e99999"};
constexpr size_t ExtremeCount = sizeof Extremes / sizeof Extremes[0];

// The first byte picks the form. Below 128 it indexes Extremes, which must stay at 128 entries or
// fewer for each to be reachable. From 128 up, four more bytes give a signed 32-bit value, which
// the low two bits of the first byte then shape.
std::string Number(Reader& in) {
  const uint8_t kind = in.Byte();
  if (kind < 128) return Extremes[kind % ExtremeCount];
  const auto v = static_cast<int32_t>(in.Word());
  switch (kind % 4) {
    case 0: return std::to_string(v);
    case 1: return std::to_string(v) + "." + std::to_string(in.Byte());
    // The mantissa stays within -999..999 and the exponent within 0..11, so 999e11 is the largest,
    // far beyond 32 bits.
    case 2: return std::to_string(v % 1000) + "e" + std::to_string(in.Byte() % 12);
    // The remainder keeps the sign of v, so the result runs from -1779 to 1019, on and off both
    // sides of the bitmap.
    default: return std::to_string(v % 1400 - 380);  // near the bitmap
  }
}

// Takes at least two bytes, keyword and count, so the caller's loop always moves on. Up to seven
// numbers follow. Once the input runs out the reader gives zeros, which still make a complete
// command.
std::string StructuredCommand(Reader& in) {
  std::string text = Keywords[in.Byte() % KeywordCount];
  const char* const separators[] = {" ", ",", ";", "  ", "\t", " ,"};
  for (int i = 0, n = in.Byte() % 8; i < n; ++i) text += separators[in.Byte() % 6] + Number(in);
  return "\x10" + text + "\r\n";
}

// Runs after each fed piece, so it must also hold while a command is only partly collected.
void CheckState(const quorvel::test::TestTerminal& t) {
  const quorvel::TerminalState& st = t.St;
  Check(st.GfxBuffer.size() < quorvel::GfxBufferLimit, "GfxBuffer below its bound");
  Check(st.GfxActive == !st.GfxBuffer.empty(), "GfxActive exactly while GfxBuffer holds bytes");
  Check(st.GfxBuffer.empty() || st.GfxBuffer[0] == '\x10', "GfxBuffer starts with DLE");
  Check(t.Overlay.Width() == 640 && t.Overlay.Height() == 288, "overlay keeps its size");
  Check(t.Overlay.PenWidth >= 0, "pen width never negative");
  Check(t.Overlay.BrushColor == 0, "brush black between commands");
  Check(t.Overlay.PenColor <= 0xFFFFFF, "pen colour is 24-bit");
}

// Times the piece on a clock that never steps back, and prints the bytes before aborting so that a
// slow command can be identified.
void Feed(quorvel::test::TestTerminal& t, const std::string& bytes) {
  const auto start = std::chrono::steady_clock::now();
  t.Feed(bytes);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  if (took.count() > CommandBudgetMs) {
    std::fprintf(stderr, "command took %.1f ms: ", took.count());
    for (unsigned char b : bytes) std::fprintf(stderr, b >= 32 && b < 127 ? "%c" : "\\x%02x", b);
    std::fprintf(stderr, "\n");
    std::abort();
  }
  CheckState(t);
}

}  // namespace

// A new terminal for each input keeps one run's state out of the next. Bit 0 of the first byte
// selects raw mode and bit 1 shows the command window: 3 is raw with the window shown.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quorvel::test::TestTerminal t;
  Reader in{data, size};
  const uint8_t mode = in.Byte();
  t.Commands.Visible = (mode & 2) != 0;
  if (mode & 1) {
    // Raw: the bytes as the body of commands, each DLE-started; CR ends one wherever it falls.
    Feed(t, "\x10");
    while (!in.Done()) Feed(t, std::string(1, static_cast<char>(in.Byte())));
    // Ends a command the input left open, so that it is carried out and checked too.
    Feed(t, "\r\n");
  } else {
    while (!in.Done()) Feed(t, StructuredCommand(in));
  }
  return 0;
}
