// SPDX-License-Identifier: MIT
// The receive pipeline: escape stage, graphics stage, character output, depth first.
#include "pipeline/receive_pipeline.h"

#include <string>

#include "engine/char_output.h"
#include "engine/esc_interpreter.h"
#include "graphics/gfx_parser.h"

namespace quorvel {

namespace {

constexpr uint8_t Esc = 27, Dle = 16, Lf = 10;

// With both stages idle, a byte that neither introduces a sequence nor is the LF a passed
// graphics command swallows goes through both stages unchanged; skip building their outputs.
bool PassesBothStages(const TerminalState& st, uint8_t b) {
  return !st.EscActive && !st.GfxActive && b != Esc && b != Dle && !(b == Lf && st.SkipLf);
}

void ThroughGraphics(TerminalState& st, uint8_t b) {
  const std::string s2 = GfxFilter(st, b);
  const size_t n = s2.size();
  for (size_t i = 0; i < n; ++i) EmitChar(st, static_cast<uint8_t>(s2[i]));
}

// Kept out of line so that the shortcut in FeedByte pays for none of its set-up.
[[gnu::noinline]] void ThroughAllStages(TerminalState& st, uint8_t b) {
  const std::string s1 = EscFilter(st, b);
  const size_t n = s1.size();
  for (size_t i = 0; i < n; ++i) ThroughGraphics(st, static_cast<uint8_t>(s1[i]));
}

}  // namespace

void FeedByte(TerminalState& st, uint8_t b) {
  if (PassesBothStages(st, b)) EmitChar(st, b);
  else ThroughAllStages(st, b);
}

}  // namespace quorvel
