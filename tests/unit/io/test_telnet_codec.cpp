// SPDX-License-Identifier: MIT
// TelnetCodec: data taken out of a Telnet stream split anywhere, negotiation answers, escaping
// and the COM-PORT-OPTION answers.
#include <gtest/gtest.h>

#include "io/net/telnet_codec.h"
#include "support/byte_string.h"

namespace quorvel {
namespace {

using namespace telnet;

using test::B;

// Decodes the chunks in turn, as successive socket reads would bring them.
std::string DecodeChunks(TelnetCodec& codec, const std::vector<std::string>& chunks) {
  std::string out;
  // Each chunk is taken by value because Decode works in the buffer it is given: it moves the data
  // bytes to the front and returns how many there are. What stands after them is spent input and
  // is cut off.
  for (std::string c : chunks) {
    const size_t n = codec.Decode(reinterpret_cast<uint8_t*>(c.data()), c.size());
    out += c.substr(0, n);
  }
  return out;
}

// What a ser2net server sends at the start, then data with an escaped IAC, a NUL and the
// answers to the four settings, with an IAC doubled inside the baud rate.
const std::string ServerStream = B({Iac, Will, SuppressGoAhead, Iac, Do, Binary, Iac, Will, Binary, Iac, Do, ComPort}) +
                                 "ab" + B({Iac, Iac, 0, '\r', 0, 'c'}) +
                                 B({Iac, Sb, ComPort, 101, 0, 0, Iac, Iac, 0, Iac, Se}) +
                                 B({Iac, Sb, ComPort, 102, 7, Iac, Se, Iac, Sb, ComPort, 103, 3, Iac, Se}) +
                                 B({Iac, 241, Iac, Sb, ComPort, 104, 2, Iac, Se}) + "d" + B({Iac, Iac});
// The doubled IAC comes out as one byte, while negotiations, answers and the command 241 leave
// nothing. CR NUL keeps its NUL here, because the stream agreed on binary mode before the data
// began.
const std::string ServerData = "ab" + B({Iac, 0, '\r', 0, 'c'}) + "d" + B({Iac});

TEST(TelnetCodec, DataAndAnswersSurviveEverySplit) {
  // The cut runs from 0 to the full size, so one chunk is empty at either end. In between it falls
  // inside IAC pairs, option commands and answers, which makes the codec carry its state from one
  // call to the next.
  for (size_t cut = 0; cut <= ServerStream.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    TelnetCodec codec(true);
    codec.Greeting();
    EXPECT_EQ(DecodeChunks(codec, {ServerStream.substr(0, cut), ServerStream.substr(cut)}), ServerData);
    EXPECT_TRUE(codec.ComPortAgreed());
    // The value comes as four bytes, highest first: 0, 0, FF, 0 gives 0xFF00. Its FF is doubled on
    // the wire and has to be made single before the bytes are put together.
    EXPECT_EQ(codec.Answers().BaudRate, 0xFF00u);
    EXPECT_EQ(codec.Answers().DataSize, 7);
    EXPECT_EQ(codec.Answers().Parity, 3);
    EXPECT_EQ(codec.Answers().StopSize, 2);
    EXPECT_EQ(codec.TakeReplies(), "") << "answered a request of its own";
  }
}

TEST(TelnetCodec, ByteAtATimeGivesTheSameData) {
  TelnetCodec codec(true);
  codec.Greeting();
  std::vector<std::string> bytes;
  for (char c : ServerStream) bytes.emplace_back(1, c);
  EXPECT_EQ(DecodeChunks(codec, bytes), ServerData);
}

// Greeted sets both the constructor's flag and whether Greeting is called, so a false case is a
// codec that has asked for nothing.
struct NegotiationCase {
  const char* Label;
  bool Greeted;
  std::string Incoming;
  std::string Reply;
};

// Answering a request that changes nothing could set two ends replying to each other without end.
// So of two equal DO requests the first turns the option on and gets a WILL, and the second finds
// it on and gets no reply.
TEST(TelnetCodec, AnswersOnlyChangesOfState) {
  const NegotiationCase cases[] = {
      {"echo offered by the server is refused", true, B({Iac, Will, Echo}), B({Iac, Dont, Echo})},
      {"echo asked of us is refused", true, B({Iac, Do, Echo}), B({Iac, Wont, Echo})},
      {"an unknown option asked of us", true, B({Iac, Do, 24}), B({Iac, Wont, 24})},
      {"an unknown option offered", true, B({Iac, Will, 31}), B({Iac, Dont, 31})},
      {"agreement to what we asked", true, B({Iac, Do, Binary, Iac, Will, Binary}), ""},
      {"an unasked request accepted once", false, B({Iac, Do, SuppressGoAhead, Iac, Do, SuppressGoAhead}),
       B({Iac, Will, SuppressGoAhead})},
      {"an offer withdrawn after agreement", true, B({Iac, Will, Binary, Iac, Wont, Binary}), B({Iac, Dont, Binary})},
      {"a refusal of what was never on", false, B({Iac, Dont, Echo, Iac, Wont, Echo}), ""},
      {"the com port option without asking for it", false, B({Iac, Do, ComPort}), B({Iac, Wont, ComPort})},
  };
  for (const NegotiationCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TelnetCodec codec(c.Greeted);
    if (c.Greeted) codec.Greeting();
    std::string in = c.Incoming;
    EXPECT_EQ(codec.Decode(reinterpret_cast<uint8_t*>(in.data()), in.size()), 0u);
    EXPECT_EQ(codec.TakeReplies(), c.Reply);
  }
}

TEST(TelnetCodec, RefusalOfTheComPortOptionIsKept) {
  TelnetCodec codec(true);
  codec.Greeting();
  std::string in = B({Iac, Dont, ComPort});
  codec.Decode(reinterpret_cast<uint8_t*>(in.data()), in.size());
  // Both states are checked, since "not agreed" would also hold if the DONT had been overlooked.
  EXPECT_TRUE(codec.ComPortRefused());
  EXPECT_FALSE(codec.ComPortAgreed());
}

TEST(TelnetCodec, EscapingDoublesIacAndFollowsBinaryMode) {
  const std::string data = B({'a', Iac, '\r', 0, '\r', '\n', Iac});
  TelnetCodec codec(true);
  codec.Greeting();
  std::string out;
  codec.Escape(reinterpret_cast<const uint8_t*>(data.data()), data.size(), out);
  // Each CR gets a NUL of its own, even where the data already has one: CR NUL becomes CR NUL NUL,
  // and CR LF becomes CR NUL LF.
  EXPECT_EQ(out, B({'a', Iac, Iac, '\r', 0, 0, '\r', 0, '\n', Iac, Iac})) << "before binary mode: CR NUL";
  // DO Binary alone is enough, as it covers the direction in which Escape's bytes travel.
  std::string agree = B({Iac, Do, Binary});
  codec.Decode(reinterpret_cast<uint8_t*>(agree.data()), agree.size());
  out.clear();
  codec.Escape(reinterpret_cast<const uint8_t*>(data.data()), data.size(), out);
  EXPECT_EQ(out, B({'a', Iac, Iac, '\r', 0, '\r', '\n', Iac, Iac}));
}

TEST(TelnetCodec, CrNulOutsideBinaryModeIsABareCr) {
  TelnetCodec codec(false);
  std::string in = B({'x', '\r', 0, '\r', '\n', '\r'});
  std::string rest = B({0, 'y'});
  // The last CR of the first chunk has its NUL in the second, so the codec must remember the CR
  // between calls. CR LF passes through whole.
  EXPECT_EQ(DecodeChunks(codec, {in, rest}), B({'x', '\r', '\r', '\n', '\r', 'y'}));
}

TEST(TelnetCodec, CommandValuesAreEscaped) {
  EXPECT_EQ(TelnetCodec::ComCommand(SetBaudRate, B({0, 0, Iac, 0})),
            B({Iac, Sb, ComPort, SetBaudRate, 0, 0, Iac, Iac, 0, Iac, Se}));
}

TEST(TelnetCodec, AnEndlessSubnegotiationStaysBounded) {
  TelnetCodec codec(true);
  codec.Greeting();
  std::string flood = B({Iac, Sb, ComPort, 101});
  flood += std::string(1 << 20, 'z');
  flood += B({Iac, Se}) + "ok";
  // The data after a megabyte of filler still comes out, so the closing IAC SE is recognised even
  // when the answer before it was too long to keep.
  EXPECT_EQ(DecodeChunks(codec, {flood}), "ok");
  EXPECT_FALSE(codec.Answers().BaudRate.has_value()) << "a cut-off answer was taken";
}

}  // namespace
}  // namespace quorvel
