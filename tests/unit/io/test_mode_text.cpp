// SPDX-License-Identifier: MIT
// The mode text's values that a C string's terminator must not make usable, and the mode
// command's stop bits at 110 bit/s.
#include <gtest/gtest.h>

#include <string>

#include "io/serial/mode_text.h"

namespace quorvel {
namespace {

using namespace std::string_literals;

TEST(ModeText, ANulValueIsRefusedAndChangesNothing) {
  for (const std::string& text : {"parity=\0"s, "baud=9600 parity=\0 data=8 stop=1"s, "PARITY=\0"s, "data=\0"s,
                                  "stop=\0"s, "xon=\0"s, "dtr=\0"s, "rts=\0"s, "baud=\0"s}) {
    SCOPED_TRACE(testing::PrintToString(text));
    LineSettings s;
    s.BaudRate = 1200;
    s.Parity = 'e';
    s.XonXoff = true;
    EXPECT_FALSE(ParseModeText(text, s));
    EXPECT_EQ(s.BaudRate, 1200u);
    EXPECT_EQ(s.Parity, 'e');
    EXPECT_TRUE(s.XonXoff);
  }
}

TEST(ModeText, EachParityLetterAndOnlyThoseAreTaken) {
  for (int c = 0; c < 256; ++c) {
    const std::string text = "parity="s + static_cast<char>(c);
    LineSettings s;
    const bool usable = std::string("neomsNEOMS").find(static_cast<char>(c)) != std::string::npos;
    EXPECT_EQ(ParseModeText(text, s), usable) << c;
    if (usable) {
      EXPECT_EQ(s.Parity, static_cast<char>(c | 0x20)) << c;
    }
  }
}

// As the mode command has it: 110 bit/s with no stop bits given means 2, a given count wins.
TEST(ModeText, At110BitsASecondTwoStopBitsUnlessTheTextGivesThem) {
  const struct {
    const char* Text;
    uint8_t Stop;
  } cases[] = {
      {"baud=110", 20}, {"baud=110 stop=1", 10}, {"stop=1 baud=110", 10}, {"baud=110 stop=1.5", 15}, {"baud=300", 10}};
  for (const auto& c : cases) {
    LineSettings s;
    s.StopBits = 10;
    ASSERT_TRUE(ParseModeText(c.Text, s)) << c.Text;
    EXPECT_EQ(s.StopBits, c.Stop) << c.Text;
  }
}

}  // namespace
}  // namespace quorvel
