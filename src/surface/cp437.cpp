// SPDX-License-Identifier: MIT
// Code page 437: the byte-to-Unicode table, its inverse, and the UTF-8 conversions built on them.
#include "surface/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quorvel {
namespace {

// 0x00 is NUL (drawn blank) so that bytes -> UTF-8 -> bytes is lossless for every byte.
constexpr std::array<char32_t, 256> Table = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Look-alikes that code page 437 answers with the glyph it has: German sharp s drawn as beta,
// the ohm sign as omega.
constexpr std::pair<char32_t, uint8_t> Aliases[] = {{0x03B2, 0xE1}, {0x2126, 0xEA}};

struct Entry {
  char32_t Ch;
  uint8_t Byte;
};

constexpr auto BuildInverse() {
  // Every glyph of the table, plus the ASCII controls and DEL, which map to themselves too.
  std::array<Entry, 256 + 0x1F + 1 + std::size(Aliases)> inv{};
  size_t i = 0;
  for (int b = 0; b < 256; ++b) inv[i++] = Entry{Table[static_cast<size_t>(b)], static_cast<uint8_t>(b)};
  for (int b = 1; b < 0x20; ++b) inv[i++] = Entry{static_cast<char32_t>(b), static_cast<uint8_t>(b)};
  inv[i++] = Entry{0x7F, 0x7F};
  for (const auto& [ch, byte] : Aliases) inv[i++] = Entry{ch, byte};
  std::sort(inv.begin(), inv.end(), [](const Entry& a, const Entry& b) { return a.Ch < b.Ch; });
  return inv;
}

constexpr auto Inverse = BuildInverse();
static_assert(std::adjacent_find(Inverse.begin(), Inverse.end(),
                                 [](const Entry& a, const Entry& b) { return a.Ch == b.Ch; }) == Inverse.end(),
              "every character names one byte");

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one character at pos and advances pos. A malformed sequence yields -1 and consumes its
// longest valid-looking prefix (at least one byte), so decoding resynchronises at the next lead byte.
long DecodeUtf8(const std::string& s, size_t& pos) {
  const auto lead = static_cast<uint8_t>(s[pos++]);
  if (lead < 0x80) return lead;
  int more;
  char32_t cp;
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2, cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // overlong
    if (lead == 0xED) hi = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3, cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;  // overlong
    if (lead == 0xF4) hi = 0x8F;  // beyond U+10FFFF
  } else {
    return -1;
  }
  for (int i = 0; i < more; ++i) {
    if (pos >= s.size()) return -1;
    const auto b = static_cast<uint8_t>(s[pos]);
    if (b < (i == 0 ? lo : 0x80) || b > (i == 0 ? hi : 0xBF)) return -1;
    cp = (cp << 6) | (b & 0x3F);
    ++pos;
  }
  return static_cast<long>(cp);
}

}  // namespace

char32_t Cp437ToUnicode(uint8_t byte) { return Table[byte]; }

int UnicodeToCp437(char32_t ch) {
  const auto it =
      std::lower_bound(Inverse.begin(), Inverse.end(), ch, [](const Entry& e, char32_t c) { return e.Ch < c; });
  return it != Inverse.end() && it->Ch == ch ? it->Byte : -1;
}

std::string Cp437ToUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char b : bytes) AppendUtf8(out, Table[static_cast<uint8_t>(b)]);
  return out;
}

namespace {

// Each code point as its code page 437 byte where keep(code point, byte) allows, else '?'
// (byte is -1 for a code point the code page lacks or malformed UTF-8).
template <class Keep>
std::string EncodeCp437(const std::string& utf8, Keep keep) {
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    const long cp = DecodeUtf8(utf8, pos);
    const int byte = cp < 0 ? -1 : UnicodeToCp437(static_cast<char32_t>(cp));
    out.push_back(keep(cp, byte) ? static_cast<char>(byte) : '?');
  }
  return out;
}

}  // namespace

std::string Utf8ToCp437(const std::string& utf8) {
  return EncodeCp437(utf8, [](long, int byte) { return byte >= 0; });
}

std::string Utf8ToCp437Text(const std::string& utf8) {
  return EncodeCp437(utf8, [](long cp, int byte) {
    const bool lineOrTab = cp == '\t' || cp == '\r' || cp == '\n';
    const bool printable = (byte >= 0x20 && byte < 0x7F) || (byte >= 0x80 && byte < 0xFF);
    return lineOrTab || printable;
  });
}

std::string Cp437ToUtf8ControlPictures(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x20) AppendUtf8(out, 0x2400 + b);
    else if (b == 0x7F) AppendUtf8(out, 0x2421);
    else AppendUtf8(out, Table[b]);
  }
  return out;
}

}  // namespace quorvel
