// SPDX-License-Identifier: MIT
// Code page 437 table and the UTF-8 conversions.
#include <gtest/gtest.h>

#include <set>

#include "surface/cp437.h"

namespace quorvel {
namespace {

std::string AllBytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
  return s;
}

TEST(Cp437, EveryByteHasItsOwnCharacterAndComesBack) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    const char32_t u = Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_TRUE(seen.insert(u).second) << "byte " << b;
    EXPECT_EQ(UnicodeToCp437(u), b) << "byte " << b;
  }
  EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(AllBytes())), AllBytes());
}

TEST(Cp437, KnownPoints) {
  struct Case {
    uint8_t byte;
    char32_t ch;
  } cases[] = {
      {0x01, U'☺'}, {0x03, U'♥'}, {0x10, U'►'}, {0x1F, U'▼'}, {0x41, U'A'}, {0x7F, U'⌂'},
      {0x80, U'Ç'}, {0x9C, U'£'}, {0x9E, U'₧'}, {0xB0, U'░'}, {0xB3, U'│'}, {0xC9, U'╔'},
      {0xDB, U'█'}, {0xDF, U'▀'}, {0xE1, U'ß'}, {0xE3, U'π'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.ch) << int(c.byte);
    EXPECT_EQ(UnicodeToCp437(c.ch), c.byte) << int(c.byte);
  }
  EXPECT_EQ(Cp437ToUtf8("\x9C\xB3\xDB"), "£│█");
}

TEST(Cp437, ControlsMapToThemselvesAsWellAsFromTheirPictures) {
  for (int b = 0; b < 0x20; ++b) EXPECT_EQ(UnicodeToCp437(static_cast<char32_t>(b)), b);
  EXPECT_EQ(UnicodeToCp437(0x7F), 0x7F);
  EXPECT_EQ(Utf8ToCp437("a\r\n\tb\x7F"), "a\r\n\tb\x7F");
  EXPECT_EQ(Utf8ToCp437("☺⌂"), "\x01\x7F");
}

TEST(Cp437, CharactersWithoutAByteBecomeQuestionMarks) {
  for (char32_t ch : {U'€', U'Ā', U'😀', U'\uFFFD', U'\u2400'}) EXPECT_EQ(UnicodeToCp437(ch), -1);
  EXPECT_EQ(Utf8ToCp437("1€2😀3"), "1?2?3");
}

TEST(Cp437, MalformedUtf8BecomesQuestionMarks) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\x80"
       "b",
       "a?b"},        // stray continuation byte
      {"\xC3", "?"},  // truncated at the end
      {"\xC3"
       "A",
       "?A"},                        // lead byte without continuation
      {"\xC0\xAF", "??"},            // overlong, invalid lead
      {"\xE0\x80\xAF", "???"},       // overlong three-byte form
      {"\xED\xA0\x80", "???"},       // surrogate
      {"\xF4\x90\x80\x80", "????"},  // beyond U+10FFFF
      {"\xE2\x94", "?"},             // truncated three-byte character
      {"\xE2\x94"
       "\xE2\x94\x80",
       "?\xC4"},  // resynchronises at the next lead byte
      {"\xFF\xFE", "??"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToCp437(c.in), c.out) << c.in;
}

TEST(Cp437, ControlPicturesKeepAnEntryOnOneLine) {
  EXPECT_EQ(Cp437ToUtf8ControlPictures(std::string("\x1B[2J\r\n", 6)), "␛[2J␍␊");
  EXPECT_EQ(Cp437ToUtf8ControlPictures(std::string("\0\x7F\x9C", 3)), "␀␡£");
  const std::string all = Cp437ToUtf8ControlPictures(AllBytes());
  EXPECT_EQ(all.find('\n'), std::string::npos);
  EXPECT_EQ(all.find('\r'), std::string::npos);
  EXPECT_EQ(all.find('\0'), std::string::npos);
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// Text as typed: no printable character may turn into a control byte on the way to the peer.
TEST(Cp437Text, PrintableCharactersNeverBecomeControlBytes) {
  struct Case {
    const char* utf8;
    std::string bytes;
  } cases[] = {
      {"10 PRINT \"§¶•\"", "10 PRINT \"???\""},  // glyphs of 0x15 0x14 0x07
      {"→←♪◙⌂", "?????"},                        // 0x1A 0x1B 0x0D 0x0A 0x7F
      {"café ½ ░▒▓ αß■", "caf\x82 \xab \xb0\xb1\xb2 \xe0\xe1\xfe"},
      {"a\tb\r\nc\nd\r", "a\tb\r\nc\nd\r"},
      {"\x1b[2J\x07\x7f", "?[2J??"},  // controls other than TAB CR LF
      {"\xc2\xa0€日", "???"},         // no-break space (0xFF), no glyph at all
      {"\xff\xc3", "??"},             // malformed UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToCp437Text(c.utf8), c.bytes) << c.utf8;
}

TEST(Cp437Text, EveryPrintableByteComesBackFromItsGlyph) {
  for (int b = 0x20; b < 0xFF; ++b) {
    if (b == 0x7F) continue;
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp437Text(Cp437ToUtf8(byte)), byte) << b;
  }
}

}  // namespace
}  // namespace quorvel
