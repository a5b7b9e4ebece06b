// SPDX-License-Identifier: MIT
// Fuzzes the Telnet / RFC 2217 codec: a stream decoded in one piece and split at the input's own
// points gives the same data, replies and state; every reply is a whole command; and bytes
// escaped by one side are decoded back to themselves by the other.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "io/net/telnet_codec.h"

namespace {

using quorvel::TelnetCodec;
using quorvel::fuzz::Check;
using namespace quorvel::telnet;

std::string Decode(TelnetCodec& codec, std::string bytes) {
  const size_t n = codec.Decode(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  Check(n <= bytes.size(), "no more data than bytes");
  return bytes.substr(0, n);
}

// Every reply is IAC, a verb of option negotiation and the option.
void CheckWholeCommands(const std::string& replies) {
  Check(replies.size() % 3 == 0, "replies come in commands of three bytes");
  for (size_t i = 0; i < replies.size(); i += 3) {
    Check(static_cast<uint8_t>(replies[i]) == Iac, "a reply starts with IAC");
    const auto verb = static_cast<uint8_t>(replies[i + 1]);
    Check(verb >= Will && verb <= Dont, "a reply is WILL, WONT, DO or DONT");
  }
}

bool SameState(TelnetCodec& a, TelnetCodec& b) {
  const quorvel::ComPortAnswers &x = a.Answers(), &y = b.Answers();
  return a.ComPortAgreed() == b.ComPortAgreed() && a.ComPortRefused() == b.ComPortRefused() &&
         x.BaudRate == y.BaudRate && x.DataSize == y.DataSize && x.Parity == y.Parity && x.StopSize == y.StopSize &&
         x.Control == y.Control;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quorvel::fuzz::Reader in{data, size};
  const uint8_t mode = in.Byte();
  const bool comPort = (mode & 1) != 0;
  // The split points, one byte each, then the stream.
  const size_t cuts = mode >> 1 & 15;
  std::vector<size_t> lengths;
  for (size_t i = 0; i < cuts; ++i) lengths.push_back(in.Byte());
  const std::string stream(reinterpret_cast<const char*>(data + in.Pos), size - std::min(size, in.Pos));

  TelnetCodec whole(comPort), split(comPort);
  whole.Greeting();
  split.Greeting();
  const std::string wholeData = Decode(whole, stream);
  std::string splitData, splitReplies;
  size_t at = 0;
  for (size_t i = 0; at < stream.size(); ++i) {
    const size_t n = i < lengths.size() ? std::min(lengths[i], stream.size() - at) : stream.size() - at;
    splitData += Decode(split, stream.substr(at, n));
    splitReplies += split.TakeReplies();
    at += n;
  }
  const std::string wholeReplies = whole.TakeReplies();
  Check(wholeData == splitData, "the same data whatever the split");
  Check(wholeReplies == splitReplies, "the same replies whatever the split");
  Check(SameState(whole, split), "the same state whatever the split");
  CheckWholeCommands(wholeReplies);
  // The same state down to a command cut off at the end: what follows is read alike.
  const std::string probe = std::string("x\r\0y", 4) + std::string(1, static_cast<char>(Iac)) + "\xff" + "z";
  Check(Decode(whole, probe) == Decode(split, probe), "a cut-off command ends alike");

  // Escaped by one side, decoded by the other, in text mode and in binary mode.
  for (const bool binary : {false, true}) {
    TelnetCodec sender(comPort), receiver(comPort);
    if (binary) {
      Decode(sender, std::string{static_cast<char>(Iac), static_cast<char>(Do), static_cast<char>(Binary)});
      Decode(receiver, std::string{static_cast<char>(Iac), static_cast<char>(Will), static_cast<char>(Binary)});
    }
    std::string escaped;
    sender.Escape(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), escaped);
    Check(Decode(receiver, escaped) == stream, "escape then decode gives the bytes back");
    Check(receiver.TakeReplies().size() % 3 == 0, "escaped data asks for nothing");
  }
  return 0;
}
