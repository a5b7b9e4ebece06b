// SPDX-License-Identifier: MIT
// The graphics stage: collects DLE ... CR commands, parses them and carries them out on the overlay.
#include "graphics/gfx_parser.h"

#include <algorithm>
#include <string_view>

#include "engine/command_list.h"
#include "graphics/gfx_overlay.h"
#include "platform/reply_writer.h"

namespace quorvel {
namespace {

constexpr char Dle = 16, Cr = 13, Lf = 10;

bool IsSeparator(char ch) {
  const auto b = static_cast<uint8_t>(ch);
  return b <= 32 || b == ',' || b == ';';
}

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

char Upper(char ch) { return ch >= 'a' && ch <= 'z' ? char(ch - 'a' + 'A') : ch; }

// The next run of non-separator bytes of rest, removed from it; empty when none is left.
std::string_view NextToken(std::string_view& rest) {
  size_t begin = 0;
  while (begin < rest.size() && IsSeparator(rest[begin])) ++begin;
  size_t end = begin;
  while (end < rest.size() && !IsSeparator(rest[end])) ++end;
  const std::string_view token = rest.substr(begin, end - begin);
  rest.remove_prefix(end);
  return token;
}

struct Keyword {
  std::string_view Word;
  char Letter;
};
constexpr Keyword Keywords[] = {{"CLEAR", 'C'}, {"INK", 'I'},    {"LINE", 'L'},   {"PLOT", 'P'},  {"ARC", 'A'},
                                {"FILL", 'F'},  {"MOVETO", 'M'}, {"DRAWTO", 'D'}, {"SCROLL", 'S'}};

// The command letter of a keyword, or 0 for a word that is not one.
char KeywordLetter(std::string_view token) {
  if (token.size() == 1) return Upper(token[0]);
  for (const Keyword& k : Keywords) {
    if (k.Word.size() != token.size()) continue;
    size_t i = 0;
    while (i < token.size() && Upper(token[i]) == k.Word[i]) ++i;
    if (i == token.size()) return k.Letter;
  }
  return 0;
}

void SizeReply(TerminalState& st) {
  // Written at once, not queued; an unanswered query still passes.
  if (st.Replies != nullptr)
    st.Replies->WriteReply(std::to_string(GfxWidth(st)) + ", " + std::to_string(GfxHeight(st)) + "\r");
}

using Numbers = int32_t[6];
struct Command {
  char Letter;
  int Count;
  void (*Run)(TerminalState&, const Numbers&);
};
constexpr Command Commands[] = {
    {'C', 4, [](TerminalState& st, const Numbers& n) { GfxClear(st, n[0], n[1], n[2], n[3]); }},
    {'I', 4,
     [](TerminalState& st, const Numbers& n) {
       GfxInk(st, static_cast<uint8_t>(n[0]), static_cast<uint8_t>(n[1]), static_cast<uint8_t>(n[2]), n[3]);
     }},
    {'L', 4, [](TerminalState& st, const Numbers& n) { GfxLine(st, n[0], n[1], n[2], n[3]); }},
    {'P', 2, [](TerminalState& st, const Numbers& n) { GfxPlot(st, n[0], n[1]); }},
    {'A', 6,
     [](TerminalState& st, const Numbers& n) {
       GfxArc(st, n[0], n[1], n[2], n[3], static_cast<float>(n[4]), static_cast<float>(n[5]));
     }},
    {'F', 2, [](TerminalState& st, const Numbers& n) { GfxFill(st, n[0], n[1]); }},
    {'M', 2, [](TerminalState& st, const Numbers& n) { GfxMoveTo(st, n[0], n[1]); }},
    {'D', 2, [](TerminalState& st, const Numbers& n) { GfxDrawTo(st, n[0], n[1]); }},
    {'S', 6, [](TerminalState& st, const Numbers& n) { GfxScroll(st, n[0], n[1], n[2], n[3], n[4], n[5]); }},
    {'?', 0, [](TerminalState& st, const Numbers&) { SizeReply(st); }},
};

const Command* FindCommand(char letter) {
  for (const Command& c : Commands)
    if (c.Letter == letter) return &c;
  return nullptr;
}

// A finished command (GfxBuffer ends with its CR): carried out and passed, or failed.
std::string ProcessCommand(TerminalState& st) {
  const std::string text = st.GfxBuffer.substr(1, st.GfxBuffer.size() - 2);
  std::string_view rest(st.GfxBuffer);
  const std::string_view keyword = NextToken(rest);
  if (keyword.empty()) return GfxFail(st, text);
  const Command* command = FindCommand(KeywordLetter(keyword));
  if (!command) return GfxFail(st, text);
  Numbers n{};
  for (int i = 0; i < command->Count; ++i)
    if (!ParseGfxNumber(NextToken(rest), n[i])) return GfxFail(st, text);
  command->Run(st, n);
  GfxPass(st, text);
  return {};
}

}  // namespace

// Exact decimal arithmetic, so the result does not depend on the locale or on the rounding of a
// binary float: the digits left of the point after the exponent's shift form the truncated value.
bool ParseGfxNumber(std::string_view s, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const size_t intBegin = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  const size_t intLen = i - intBegin;
  size_t fracBegin = i, fracLen = 0;
  if (i < s.size() && s[i] == '.') {
    fracBegin = ++i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    fracLen = i - fracBegin;
  }
  if (intLen + fracLen == 0) return false;
  int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) expNegative = s[i++] == '-';
    const size_t expBegin = i;
    // Saturated far beyond any digit count a command can hold.
    for (; i < s.size() && IsDigit(s[i]); ++i) exponent = std::min<int64_t>(exponent * 10 + (s[i] - '0'), 1000000000);
    if (i == expBegin) return false;
    if (expNegative) exponent = -exponent;
  }
  if (i != s.size()) return false;

  const int64_t digits = int64_t(intLen + fracLen);
  const int64_t whole = int64_t(intLen) + exponent;  // digits left of the point
  using Wide = unsigned __int128;
  constexpr Wide Bound = Wide{1} << 63;
  Wide magnitude = 0;
  for (int64_t k = 0; k < std::min(whole, digits); ++k) {
    const char d = k < int64_t(intLen) ? s[intBegin + size_t(k)] : s[fracBegin + size_t(k - int64_t(intLen))];
    magnitude = magnitude * 10 + unsigned(d - '0');
    if (magnitude > Bound) return false;
  }
  for (int64_t k = digits; magnitude != 0 && k < whole; ++k)
    if ((magnitude *= 10) > Bound) return false;
  if (!negative && magnitude == Bound) return false;
  const uint64_t bits = negative ? 0 - uint64_t(magnitude) : uint64_t(magnitude);
  value = static_cast<int32_t>(static_cast<uint32_t>(bits));
  return true;
}

std::string GfxFilter(TerminalState& st, uint8_t b) {
  const char ch = static_cast<char>(b);
  if (st.SkipLf && ch == Lf) {
    st.SkipLf = false;
    return {};
  }
  if (ch == Dle) st.GfxActive = true;
  if (!st.GfxActive) return std::string(1, ch);
  st.GfxBuffer.push_back(ch);
  if (ch == Cr) return ProcessCommand(st);
  if (st.GfxBuffer.size() >= GfxBufferLimit) return GfxFail(st, st.GfxBuffer.substr(1));
  return {};
}

void GfxPass(TerminalState& st, const std::string& text) {
  AddCommandLine(st, Verdict::Pass, Stage::Graphics, text);
  st.GfxBuffer.clear();
  st.GfxActive = false;
  st.SkipLf = true;
}

std::string GfxFail(TerminalState& st, const std::string& text) {
  AddCommandLine(st, Verdict::Fail, Stage::Graphics, text);
  std::string out = st.GfxBuffer;
  st.GfxBuffer.clear();
  st.GfxActive = false;
  return out;
}

}  // namespace quorvel
