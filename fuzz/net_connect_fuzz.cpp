// SPDX-License-Identifier: MIT
// Fuzzes the agreeing of a network port's settings with a scripted hostile server: the input is
// what the server sends, in pieces, with the time that passes between them. Whatever it sends,
// the negotiation takes no more than its limit, asks for nothing unbounded, never outlives its
// time bound, and keeps exactly the data a plain decoder finds in what it took.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "io/net/com_port_negotiation.h"

namespace {

using quorvel::ComPortNegotiation;
using quorvel::fuzz::Check;
using Outcome = ComPortNegotiation::Outcome;

constexpr uint32_t TimeoutMs = 5000;

struct Run {
  Outcome End = Outcome::Waiting;
  std::string Data;
  size_t Fed = 0;
};

// Feeds the stream in pieces of the given lengths, stepping after each with the time advanced.
Run Play(const std::string& stream, quorvel::fuzz::Reader script, const quorvel::LineSettings& asked, bool split) {
  quorvel::TelnetCodec codec(true);
  codec.Greeting();
  ComPortNegotiation n(codec, asked, 1000, TimeoutMs);
  Run run;
  uint32_t now = 1000;
  size_t at = 0;
  while (run.End == Outcome::Waiting) {
    const size_t piece = split ? 1 + script.Byte() % 64 : stream.size();
    const size_t take = std::min({piece, stream.size() - at, n.Room()});
    std::string bytes = stream.substr(at, take);
    n.Feed(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), run.Data);
    at += take;
    run.Fed += take;
    std::string out;
    if (at >= stream.size() || n.Room() == 0) now += TimeoutMs;  // the server falls silent
    run.End = n.Step(now, out);
    Check(out.size() <= 64 * 1024, "one step asks the socket for a bounded amount");
    Check(now - 1000 < TimeoutMs || run.End != Outcome::Waiting, "no wait past the bound");
    if (run.End != Outcome::Waiting) Check(!n.Describe(run.End).empty() || run.End == Outcome::Agreed, "a reason");
  }
  Check(run.Fed <= ComPortNegotiation::ByteLimit, "no more taken in than the limit");
  Check(run.Data.size() <= run.Fed, "no more data than bytes");
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quorvel::fuzz::Reader in{data, size};
  quorvel::LineSettings asked;
  asked.BaudRate = 1 + in.Word() % 4000000;
  asked.DataBits = static_cast<uint8_t>(5 + in.Byte() % 4);
  asked.Parity = "noems"[in.Byte() % 5];
  asked.StopBits = in.Byte() % 2 ? 20 : 10;
  const size_t scriptBytes = in.Byte();
  const quorvel::fuzz::Reader script{data + std::min(size, in.Pos),
                                     std::min(scriptBytes, size - std::min(size, in.Pos))};
  const size_t streamAt = std::min(size, in.Pos + scriptBytes);
  const std::string stream(reinterpret_cast<const char*>(data + streamAt), size - streamAt);
  for (const bool split : {false, true}) {
    const Run run = Play(stream, script, asked, split);
    quorvel::TelnetCodec reference(true);
    reference.Greeting();
    std::string taken = stream.substr(0, run.Fed);
    const size_t kept = reference.Decode(reinterpret_cast<uint8_t*>(taken.data()), taken.size());
    Check(run.Data == taken.substr(0, kept), "the data kept is the data in what was taken, in order");
  }
  return 0;
}
