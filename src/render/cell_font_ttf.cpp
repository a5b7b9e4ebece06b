// SPDX-License-Identifier: MIT
// CellFontTtf: the cell font as a TrueType font whose every glyph pixel is a square of the em grid.
#include <algorithm>
#include <utility>
#include <vector>

#include "render/cell_font.h"
#include "surface/cp437.h"

namespace quorvel {
namespace {

constexpr int Unit = 64;         // font units per glyph pixel
constexpr int GlyphCount = 257;  // .notdef, then the bytes 0..255

// Big-endian writer for the font's tables.
struct Bytes {
  std::string S;
  void U8(uint32_t v) { S += static_cast<char>(v & 0xFF); }
  void U16(int64_t v) { U8(static_cast<uint32_t>(v) >> 8), U8(static_cast<uint32_t>(v)); }
  void U32(uint32_t v) { U16(v >> 16), U16(v & 0xFFFF); }
  void Zeros16(int n) {
    for (int i = 0; i < n; ++i) U16(0);
  }
  void Pad4() {
    while (S.size() % 4) U8(0);
  }
};

// Binary-search fields of a table of n entries of the given size: searchRange, selector, shift.
void SearchFields(Bytes& b, unsigned n, unsigned entrySize) {
  unsigned power = 1, log2 = 0;
  while (power * 2 <= n) power *= 2, ++log2;
  b.U16(power * entrySize), b.U16(log2), b.U16((n - power) * entrySize);
}

uint32_t TableChecksum(const std::string& t) {
  uint32_t sum = 0;
  for (size_t i = 0; i < t.size(); i += 4) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < t.size() ? static_cast<uint8_t>(t[i + k]) : 0u);
    sum += word;
  }
  return sum;
}

using Tables = std::vector<std::pair<std::string, std::string>>;  // tag, contents; tags ascending

std::string Sfnt(const Tables& tables) {
  Bytes f;
  const auto n = static_cast<unsigned>(tables.size());
  f.U32(0x00010000), f.U16(n);
  SearchFields(f, n, 16);
  uint32_t offset = 12 + 16 * n;
  for (const auto& [tag, body] : tables) {
    f.S += tag;
    f.U32(TableChecksum(body)), f.U32(offset), f.U32(static_cast<uint32_t>(body.size()));
    offset += static_cast<uint32_t>((body.size() + 3) / 4 * 4);
  }
  for (const auto& t : tables) f.S += t.second, f.Pad4();
  return f.S;
}

struct Metrics {
  int W, H, Ascent, Descent;  // in glyph pixels; ascent + descent = H, so a line is one cell
};

// A pixel row's run of ink, [X0, X1) in row Y (0 = top).
struct Run {
  int X0, X1, Y;
};

std::vector<Run> InkRuns(const uint8_t* mask, int w, int h) {
  std::vector<Run> runs;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w;) {
      if (!mask[y * w + x]) {
        ++x;
        continue;
      }
      const int from = x;
      while (x < w && mask[y * w + x]) ++x;
      runs.push_back({from, x, y});
    }
  return runs;
}

// One glyph: each run a clockwise rectangle; returns its left edge for the side bearing.
int PutGlyph(Bytes& glyf, const std::vector<Run>& runs, const Metrics& m, int& maxPoints, int& maxContours) {
  if (runs.empty()) return 0;
  const auto top = [&](int row) { return (m.Ascent - row) * Unit; };  // font y of a row's top edge
  int xMin = m.W, xMax = 0, yMin = m.H, yMax = 0;
  for (const Run& r : runs)
    xMin = std::min(xMin, r.X0), xMax = std::max(xMax, r.X1), yMin = std::min(yMin, r.Y),
    yMax = std::max(yMax, r.Y + 1);
  std::vector<std::pair<int, int>> points;
  for (const Run& r : runs)
    for (auto [x, y] : {std::pair{r.X0, r.Y + 1}, {r.X0, r.Y}, {r.X1, r.Y}, {r.X1, r.Y + 1}})
      points.push_back({x * Unit, top(y)});
  glyf.U16(static_cast<int64_t>(runs.size()));
  glyf.U16(xMin * Unit), glyf.U16(top(yMax)), glyf.U16(xMax * Unit), glyf.U16(top(yMin));
  for (size_t i = 0; i < runs.size(); ++i) glyf.U16(static_cast<int64_t>(4 * i + 3));
  glyf.U16(0);                                               // no instructions
  for (size_t i = 0; i < points.size(); ++i) glyf.U8(0x01);  // on the curve, 16-bit deltas
  int last = 0;
  for (auto [x, y] : points) glyf.U16(x - last), last = x;
  last = 0;
  for (auto [x, y] : points) glyf.U16(y - last), last = y;
  glyf.Pad4();
  maxPoints = std::max(maxPoints, static_cast<int>(points.size()));
  maxContours = std::max(maxContours, static_cast<int>(runs.size()));
  return xMin * Unit;
}

// glyf, loca, hmtx and maxp, from the normal-weight masks.
void PutGlyphTables(const CellGlyphs& g, const Metrics& m, Tables& t) {
  Bytes glyf, loca, hmtx, maxp;
  int maxPoints = 0, maxContours = 0;
  loca.U32(0), loca.U32(0);  // .notdef is empty
  hmtx.U16(m.W * Unit), hmtx.U16(0);
  for (int ch = 0; ch < 256; ++ch) {
    // The side bearing is the glyph's left edge, else renderers move the glyph there.
    const int lsb = PutGlyph(glyf, InkRuns(g.Mask(ch, 0), m.W, m.H), m, maxPoints, maxContours);
    loca.U32(static_cast<uint32_t>(glyf.S.size()));
    hmtx.U16(m.W * Unit), hmtx.U16(lsb);
  }
  maxp.U32(0x00010000), maxp.U16(GlyphCount), maxp.U16(maxPoints), maxp.U16(maxContours);
  maxp.U16(0), maxp.U16(0), maxp.U16(2);  // no composites; two zones
  maxp.Zeros16(8);
  t.push_back({"glyf", glyf.S}), t.push_back({"hmtx", hmtx.S}), t.push_back({"loca", loca.S});
  t.push_back({"maxp", maxp.S});
}

// Format 4, one segment per character.
std::string Cmap() {
  std::vector<std::pair<unsigned, unsigned>> map;  // character, glyph
  for (unsigned ch = 0; ch < 256; ++ch) map.push_back({Cp437ToUnicode(static_cast<uint8_t>(ch)), ch + 1});
  std::sort(map.begin(), map.end());
  const auto segs = static_cast<unsigned>(map.size()) + 1;
  Bytes sub;
  sub.U16(4), sub.U16(16 + 8 * segs), sub.U16(0), sub.U16(segs * 2);
  SearchFields(sub, segs, 2);
  for (auto [c, gi] : map) sub.U16(c);
  sub.U16(0xFFFF), sub.U16(0);
  for (auto [c, gi] : map) sub.U16(c);
  sub.U16(0xFFFF);
  for (auto [c, gi] : map) sub.U16((gi - c) & 0xFFFF);
  sub.U16(1);
  sub.Zeros16(static_cast<int>(segs));
  Bytes cmap;
  cmap.U16(0), cmap.U16(1), cmap.U16(3), cmap.U16(1), cmap.U32(12);
  return cmap.S + sub.S;
}

std::string Name(const std::string& family) {
  std::string postscript = family;
  postscript.erase(std::remove(postscript.begin(), postscript.end(), ' '), postscript.end());
  const std::pair<unsigned, std::string> names[] = {{1, family}, {2, "Regular"}, {4, family}, {6, postscript}};
  Bytes name, strings;
  name.U16(0), name.U16(4), name.U16(6 + 12 * 4);
  for (const auto& [id, text] : names) {
    const auto start = strings.S.size();
    for (char c : text) strings.U16(static_cast<uint8_t>(c));  // UTF-16BE of ASCII
    name.U16(3), name.U16(1), name.U16(0x409), name.U16(id);   // Windows, Unicode, English
    name.U16(static_cast<int64_t>(strings.S.size() - start)), name.U16(static_cast<int64_t>(start));
  }
  return name.S + strings.S;
}

void PutMetricTables(const Metrics& m, Tables& t) {
  Bytes head, hhea, post;
  head.U32(0x00010000), head.U32(0x00010000), head.U32(0), head.U32(0x5F0F3CF5);
  head.U16(0x000B), head.U16(m.H * Unit);
  head.Zeros16(8);  // created, modified
  head.U16(0), head.U16(-m.Descent * Unit), head.U16(m.W * Unit), head.U16(m.Ascent * Unit);
  head.U16(0), head.U16(8), head.U16(2), head.U16(1), head.U16(0);  // long loca offsets
  hhea.U32(0x00010000), hhea.U16(m.Ascent * Unit), hhea.U16(-m.Descent * Unit), hhea.U16(0);
  hhea.U16(m.W * Unit), hhea.U16(0), hhea.U16(0), hhea.U16(m.W * Unit);
  hhea.U16(1), hhea.U16(0), hhea.U16(0);  // upright caret
  hhea.Zeros16(5), hhea.U16(GlyphCount);
  post.U32(0x00030000), post.U32(0), post.U16(-m.Descent * Unit), post.U16(Unit), post.U32(1);  // fixed pitch
  post.Zeros16(8);
  t.push_back({"head", head.S}), t.push_back({"hhea", hhea.S}), t.push_back({"post", post.S});
}

}  // namespace

std::string CellFontTtf(int width, int height, const std::string& family) {
  const int ascent = (height * 4 + 2) / 5;
  const Metrics m{width, height, ascent, height - ascent};
  Tables t{{"cmap", Cmap()}, {"name", Name(family)}};
  PutGlyphTables(CellGlyphsFor(width, height), m, t);
  PutMetricTables(m, t);
  std::sort(t.begin(), t.end());
  return Sfnt(t);
}

}  // namespace quorvel
