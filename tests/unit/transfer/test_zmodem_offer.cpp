// SPDX-License-Identifier: MIT
// The board's ZMODEM offer (a ZRQINIT hex header) found at the end of what the terminal read.
#include <gtest/gtest.h>

#include <string>

#include "transfer/protocol_watch.h"

namespace quorvel {
namespace {

// A hex header of the type with four zero flags and its CRC.
std::string HexHeader(uint8_t type) {
  const uint8_t bytes[5] = {type, 0, 0, 0, 0};
  char text[32];
  std::snprintf(text, sizeof text, "%02x00000000%04x", type, Crc16(bytes, 5));
  return std::string(
             "**\x18"
             "B") +
         text;
}

TEST(ZmodemOffer, OnlyAWholeZrqinitAtTheEndIsAnOffer) {
  const std::string offer = HexHeader(0);
  const struct {
    const char* Label;
    std::string Recent;
    bool Offer;
  } cases[] = {
      {"sz's opening", "rz\r" + offer + "\r\x8a\x11", true},
      {"the header alone", offer, true},
      {"after text", "hello\r\n" + offer + "\r\n", true},
      {"text after it", offer + "\r\nok", false},
      {"a ZRINIT (a receiver's request)", HexHeader(1) + "\r\x8a\x11", false},
      {"a wrong CRC", offer.substr(0, offer.size() - 1) + (offer.back() == '0' ? "1" : "0") + "\r\n", false},
      {"cut short", offer.substr(0, offer.size() - 2), false},
      {"the words", "type **B00 to start", false},
      {"nothing", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(EndsWithZmodemOffer(c.Recent), c.Offer) << c.Label;
}

}  // namespace
}  // namespace quorvel
