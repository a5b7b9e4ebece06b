// SPDX-License-Identifier: MIT
// Code page 437, the charset of the screen, the text view, the clipboard and the command window.
#pragma once

#include <cstdint>
#include <string>

namespace quorvel {

// The Unicode character shown for a byte (0x00..0x1F as the usual CP437 pictures, 0x7F as a house).
char32_t Cp437ToUnicode(uint8_t byte);

// The byte for a Unicode character, or -1 when code page 437 has none. ASCII maps to itself.
int UnicodeToCp437(char32_t ch);

// UTF-8 text of bytes, each byte as its glyph.
std::string Cp437ToUtf8(const std::string& bytes);

// UTF-8 text to bytes; characters without a byte become "?". Control characters map to themselves.
std::string Utf8ToCp437(const std::string& utf8);

// UTF-8 text to the bytes a user who typed it would send: a character whose code page 437 glyph
// is printable (0x20..0x7E, 0x80..0xFE) becomes that byte, TAB CR LF stay, everything else is
// "?". No character ever becomes another control byte (the glyphs of 0x01..0x1F and 0x7F,
// the no-break space of 0xFF).
std::string Utf8ToCp437Text(const std::string& utf8);

// UTF-8 text of bytes for a one-line list entry: control bytes 0..31 and 127 as Unicode control
// pictures (U+2400.., U+2421), every other byte as its glyph.
std::string Cp437ToUtf8ControlPictures(const std::string& bytes);

}  // namespace quorvel
