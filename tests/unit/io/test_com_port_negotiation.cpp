// SPDX-License-Identifier: MIT
// ComPortNegotiation against scripted servers, honest and hostile, whole and split into single
// bytes: the outcome, when it comes, what is sent and what is kept as data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/net/com_port_negotiation.h"
#include "support/byte_string.h"

namespace quorvel {
namespace {

using namespace telnet;
using Outcome = ComPortNegotiation::Outcome;

using test::B;

std::string Answer(uint8_t command, const std::string& value) {
  return TelnetCodec::ComCommand(static_cast<uint8_t>(ServerOffset + command), value);
}
std::string BaudAnswer(uint32_t baud) {
  return Answer(SetBaudRate, B({int(baud >> 24), int(baud >> 16 & 255), int(baud >> 8 & 255), int(baud & 255)}));
}
std::string Answers(uint32_t baud) {
  return BaudAnswer(baud) + Answer(SetDataSize, B({8})) + Answer(SetParity, B({1})) + Answer(SetStopSize, B({1}));
}
const std::string Agree = B({Iac, Do, Binary, Iac, Will, Binary, Iac, Do, ComPort});

// What the server does: bytes it sends, then how long it waits before the next.
struct Event {
  std::string Bytes;
  uint32_t ThenMs = 0;
};

struct Script {
  const char* Name;
  std::vector<Event> Events;
  Outcome End;
  uint32_t AtMs;       // when it ends, from the start
  const char* Reason;  // a part of Describe's line; "" for Agreed
  const char* Data;
};

struct Result {
  Outcome End = Outcome::Waiting;
  uint32_t AtMs = 0;
  std::string Data, Sent, Reason;
};

// Plays the script; the bytes of an event go in whole or one at a time, as reads may bring them.
// Between events the time is stepped in 1 ms ticks, as the window's tick would look in.
Result Play(const Script& script, bool byteByByte) {
  LineSettings asked;
  asked.BaudRate = 115200;
  TelnetCodec codec(true);
  codec.Greeting();
  ComPortNegotiation n(codec, asked, 0, 5000);
  Result r;
  uint32_t now = 0;
  auto step = [&] {
    if (r.End == Outcome::Waiting) r.End = n.Step(now, r.Sent), r.AtMs = now;
  };
  auto feed = [&](std::string bytes) {
    const size_t take = std::min(bytes.size(), n.Room());
    n.Feed(reinterpret_cast<uint8_t*>(bytes.data()), take, r.Data);
    step();
  };
  for (const Event& e : script.Events) {
    if (byteByByte) {
      for (const char c : e.Bytes) feed(std::string(1, c));
    } else {
      feed(e.Bytes);
    }
    for (uint32_t t = 0; t < e.ThenMs && r.End == Outcome::Waiting; ++t) {
      ++now;
      step();
    }
  }
  for (; r.End == Outcome::Waiting && now < 20000; ++now) step();
  r.Reason = n.Describe(r.End);
  return r;
}

std::vector<Script> Scripts() {
  const std::string nops = [] {
    std::string s;
    for (size_t i = 0; i < ComPortNegotiation::ByteLimit; i += 2) s += B({Iac, 241});
    return s;
  }();
  std::vector<Event> trickle;
  for (int i = 0; i < 200; ++i) trickle.push_back({B({Iac, 241}), 50});
  return {
      {"agrees, then answers",
       {{Agree + "early", 20}, {"mid" + Answers(115200) + "late", 0}},
       Outcome::Agreed,
       20,
       "",
       "earlymidlate"},
      {"refuses the option", {{B({Iac, Dont, ComPort}), 0}}, Outcome::Refused, 0, "refused the COM-PORT-OPTION", ""},
      {"answers other values",
       {{Agree, 5}, {Answers(9600), 0}},
       Outcome::AnsweredOther,
       5,
       "set 9600 baud, 8 data bits, parity n, 1 stop bits where 115200 baud",
       ""},
      {"silence", {}, Outcome::NoAnswer, 5000, "did not agree to the COM-PORT-OPTION (RFC 2217) within 5 s", ""},
      {"agrees, then silence",
       {{Agree, 0}},
       Outcome::NoAnswer,
       5000,
       "did not answer the line settings within 5 s",
       ""},
      {"answers before it is asked",
       {{Answers(115200), 10}, {Agree, 0}},
       Outcome::NoAnswer,
       5000,
       "did not answer the line settings",
       ""},
      {"an endless stream of NOP", {{nops, 0}}, Outcome::Flooded, 0, "without answering the line settings", ""},
      {"a subnegotiation without end",
       {{B({Iac, Sb, ComPort, 101}) + std::string(ComPortNegotiation::ByteLimit, 'x'), 0}},
       Outcome::Flooded,
       0,
       "without answering",
       ""},
      {"a NOP every 50 ms", trickle, Outcome::NoAnswer, 5000, "within 5 s", ""},
  };
}

TEST(ComPortNegotiation, EachServerEndsAsItShouldWholeOrSplit) {
  for (const Script& s : Scripts()) {
    for (const bool split : {false, true}) {
      SCOPED_TRACE(std::string(s.Name) + (split ? ", byte by byte" : ", whole"));
      const Result r = Play(s, split);
      EXPECT_EQ(r.End, s.End);
      EXPECT_EQ(r.AtMs, s.AtMs);
      EXPECT_NE(r.Reason.find(s.Reason), std::string::npos) << r.Reason;
      EXPECT_EQ(r.Data, s.Data);
    }
  }
}

TEST(ComPortNegotiation, TheSettingsGoOutOnceTheServerAgreesAndOnlyOnce) {
  LineSettings asked;
  asked.BaudRate = 38400;
  TelnetCodec codec(true);
  codec.Greeting();
  ComPortNegotiation n(codec, asked, 0, 5000);
  std::string sent, data;
  EXPECT_EQ(n.Step(1, sent), Outcome::Waiting);
  EXPECT_TRUE(sent.empty()) << "nothing before the server has agreed";
  std::string agree = Agree;
  n.Feed(reinterpret_cast<uint8_t*>(agree.data()), agree.size(), data);
  EXPECT_EQ(n.Step(2, sent), Outcome::Waiting);
  EXPECT_EQ(sent, SettingsCommands(asked));
  sent.clear();
  EXPECT_EQ(n.Step(3, sent), Outcome::Waiting);
  EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace quorvel
