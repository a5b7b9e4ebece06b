// Fuzzes the receive pipeline with arbitrary peer bytes and checks the terminal's invariants.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "pipeline/receive_pipeline.h"
#include "support/fakes.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quorvel::test::TestTerminal t;
  quorvel::TerminalState& st = t.St;
  // The first byte chooses whether the command window is shown, so both paths are explored.
  if (size > 0) t.Commands.Visible = (data[0] & 1) != 0;
  for (size_t i = 0; i < size; ++i) {
    quorvel::FeedByte(st, data[i]);
    Check(st.CurRow >= 1 && st.CurRow <= 24, "CurRow in 1..24");
    Check(st.CurCol >= 1 && st.CurCol <= 81, "CurCol in 1..81");
    Check(st.EscActive == !st.EscBuffer.empty(), "EscActive exactly while EscBuffer holds bytes");
    Check(st.FgIndex >= 0 && st.FgIndex <= 7 && st.BgIndex >= 0 && st.BgIndex <= 7, "colour indexes 0..7");
  }
  return 0;
}
