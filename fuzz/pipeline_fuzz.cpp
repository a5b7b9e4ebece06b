// SPDX-License-Identifier: MIT
// Fuzzes the receive pipeline with arbitrary peer bytes and checks the terminal's invariants.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "pipeline/receive_pipeline.h"
#include "support/fakes.h"

namespace {

using quorvel::fuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quorvel::test::TestTerminal t;
  quorvel::TerminalState& st = t.St;
  // The first byte chooses whether the command window is shown, so both paths are explored, and
  // after how many buffer flushes the log's disk fails (its bits 1-3; 0 never).
  const uint8_t mode = size > 0 ? data[0] : 0;
  t.Commands.Visible = (mode & 1) != 0;
  const int failAfter = (mode >> 1 & 7) - 1;
  t.Files.FailAfterFlushes = failAfter;
  t.St.LogFile = t.Files.Create("rx.log");
  t.St.Logging = true;
  for (size_t i = 0; i < size; ++i) {
    quorvel::FeedByte(st, data[i]);
    Check(st.CurRow >= 1 && st.CurRow <= 24, "CurRow in 1..24");
    Check(st.CurCol >= 1 && st.CurCol <= 81, "CurCol in 1..81");
    Check(st.EscActive == !st.EscBuffer.empty(), "EscActive exactly while EscBuffer holds bytes");
    Check(st.FgIndex >= 0 && st.FgIndex <= 7 && st.BgIndex >= 0 && st.BgIndex <= 7, "colour indexes 0..7");
    Check(st.Logging == (st.LogFile != nullptr), "a log is open exactly while logging");
  }
  Check(failAfter >= 0 || st.Logging, "a log on a sound disk stays open");
  if (st.LogFile) st.LogFile->Close();
  // The log holds text and BS, TAB, LF, CR only, each a received byte, in the order received.
  const std::string& log = t.Files.Disk["rx.log"];
  size_t from = 0;
  for (const char c : log) {
    const auto u = static_cast<uint8_t>(c);
    Check(u >= 32 || u == 8 || u == 9 || u == 10 || u == 13, "only screen bytes are logged");
    while (from < size && data[from] != u) ++from;
    Check(from < size, "the log is the received bytes in order, nothing added");
    ++from;
  }
  return 0;
}
