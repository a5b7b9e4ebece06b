// CellRenderer: code page 437 glyph masks per cell size, painted into the image row by row.
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/cell_render.h"
#include "platform/cp437.h"
#include "platform/palette.h"

namespace quorvel {
namespace {

constexpr const char* CellFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr const char* CellBoldFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";
constexpr int StyleCount = 4;  // the bold and underline bits

}  // namespace

// One mask per byte and style for one cell size: 1 = text colour, 0 = background.
struct GlyphSet {
  int W = 0;
  int H = 0;
  bool HasFont = false;  // false when built before the GUI application existed
  std::vector<uint8_t> Masks;  // [style][byte][y][x]
  uint8_t* Mask(int ch, int style) { return Masks.data() + (style * 256 + ch) * W * H; }
  const uint8_t* Mask(int ch, int style) const { return Masks.data() + (style * 256 + ch) * W * H; }
};

namespace {

// DejaVu Sans Mono from its own files rather than whatever the font configuration prefers, so
// every machine with fonts-dejavu-core draws the same pixels; else the system's fixed font.
QString CellFontFamily() {
  static const QString family = [] {
    const int id = QFontDatabase::addApplicationFont(CellFontFile);
    QFontDatabase::addApplicationFont(CellBoldFontFile);
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    return families.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont).family() : families.first();
  }();
  return family;
}

QFont CellFont(int pixelSize, bool bold) {
  QFont f(CellFontFamily());
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  f.setFixedPitch(true);
  f.setStyleHint(QFont::TypeWriter);
  // Masks are two-coloured, so hinted monochrome outlines beat thresholded grey ones.
  f.setStyleStrategy(QFont::NoAntialias);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

// Largest size whose advance fits the cell width and whose capitals and descenders leave one row
// above for accents; the baseline sits so the descenders end on the cell's last row.
struct Fit {
  int PixelSize;
  int Baseline;
  int Left;
};
Fit FitFont(int w, int h) {
  for (int px = h; px > 4; --px) {
    const QFontMetrics fm(CellFont(px, false));
    const int advance = fm.horizontalAdvance(QLatin1Char('M'));
    if (advance <= w && fm.capHeight() + fm.descent() <= h - 1)
      return Fit{px, h - fm.descent(), (w - advance) / 2};
  }
  return Fit{4, h - 1, 0};
}

void DrawFontGlyphs(GlyphSet& g, bool bold, uint8_t* firstMask) {
  const int w = g.W, h = g.H;
  QImage atlas(16 * w, 16 * h, QImage::Format_RGB32);
  atlas.fill(Qt::black);
  const Fit fit = FitFont(w, h);
  {
    QPainter p(&atlas);
    p.setFont(CellFont(fit.PixelSize, bold));
    p.setPen(Qt::white);
    for (int b = 1; b < 256; ++b) {
      const int x = (b % 16) * w, y = (b / 16) * h;
      p.setClipRect(x, y, w, h);
      p.drawText(QPoint(x + fit.Left, y + fit.Baseline), QString(QChar(static_cast<char16_t>(Cp437ToUnicode(b)))));
    }
  }
  for (int b = 0; b < 256; ++b) {
    uint8_t* m = firstMask + b * w * h;
    for (int y = 0; y < h; ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(atlas.constScanLine((b / 16) * h + y)) + (b % 16) * w;
      for (int x = 0; x < w; ++x) m[y * w + x] = b != 0 && qGray(line[x]) >= 128;
    }
  }
}

// Box drawing: each character is arms (up, down, left, right) of one vertical and one horizontal
// kind (0 none, 1 single, 2 double), drawn on fixed lines so neighbouring cells join.
enum : uint8_t { U = 1, D = 2, L = 4, R = 8 };
struct BoxShape {
  uint8_t Arms, V, H;
};
constexpr BoxShape BoxShapes[0xDB - 0xB3] = {
    {U | D, 1, 0},         {U | D | L, 1, 1},     {U | D | L, 1, 2},     {U | D | L, 2, 1},  // B3 │┤╡╢
    {D | L, 2, 1},         {D | L, 1, 2},         {U | D | L, 2, 2},     {U | D, 2, 0},      // B7 ╖╕╣║
    {D | L, 2, 2},         {U | L, 2, 2},         {U | L, 2, 1},         {U | L, 1, 2},      // BB ╗╝╜╛
    {D | L, 1, 1},         {U | R, 1, 1},         {U | L | R, 1, 1},     {D | L | R, 1, 1},  // BF ┐└┴┬
    {U | D | R, 1, 1},     {L | R, 0, 1},         {U | D | L | R, 1, 1}, {U | D | R, 1, 2},  // C3 ├─┼╞
    {U | D | R, 2, 1},     {U | R, 2, 2},         {D | R, 2, 2},         {U | L | R, 2, 2},  // C7 ╟╚╔╩
    {D | L | R, 2, 2},     {U | D | R, 2, 2},     {L | R, 0, 2},         {U | D | L | R, 2, 2},  // CB ╦╠═╬
    {U | L | R, 1, 2},     {U | L | R, 2, 1},     {D | L | R, 1, 2},     {D | L | R, 2, 1},  // CF ╧╨╤╥
    {U | R, 2, 1},         {U | R, 1, 2},         {D | R, 1, 2},         {D | R, 2, 1},      // D3 ╙╘╒╓
    {U | D | L | R, 2, 1}, {U | D | L | R, 1, 2}, {U | L, 1, 1},         {D | R, 1, 1},      // D7 ╫╪┘┌
};

class MaskPen {
 public:
  MaskPen(uint8_t* m, int w, int h) : m_(m), w_(w), h_(h) {}
  void Row(int y, int x0, int x1, uint8_t v) {
    for (int x = std::max(x0, 0); x <= std::min(x1, w_ - 1); ++x) m_[y * w_ + x] = v;
  }
  void Col(int x, int y0, int y1, uint8_t v) {
    for (int y = std::max(y0, 0); y <= std::min(y1, h_ - 1); ++y) m_[y * w_ + x] = v;
  }
  void Fill(bool (*on)(int x, int y, int w, int h)) {
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) m_[y * w_ + x] = on(x, y, w_, h_);
  }

 private:
  uint8_t* m_;
  int w_, h_;
};

// Double lines are drawn as a bar three lines wide with its middle line carved out again, so
// corners and junctions of double lines come out right; single lines are drawn last.
void DrawBoxLines(MaskPen& pen, BoxShape s, int w, int h) {
  constexpr int d = 1;  // distance of a double line's rails from the single line
  const int cx = (w - 1) / 2, cy = (h - 1) / 2;
  const bool up = s.Arms & U, down = s.Arms & D, left = s.Arms & L, right = s.Arms & R;
  if (s.H == 2) {
    const int reach = s.V == 2 ? d : 0;
    for (int y = cy - d; y <= cy + d; ++y) {
      if (left) pen.Row(y, 0, cx + reach, 1);
      if (right) pen.Row(y, cx - reach, w - 1, 1);
    }
  }
  if (s.V == 2) {
    const int reach = s.H == 2 ? d : 0;
    for (int x = cx - d; x <= cx + d; ++x) {
      if (up) pen.Col(x, 0, cy + reach, 1);
      if (down) pen.Col(x, cy - reach, h - 1, 1);
    }
  }
  if (s.H == 2) {
    if (left) pen.Row(cy, 0, cx, 0);
    if (right) pen.Row(cy, cx, w - 1, 0);
  }
  if (s.V == 2) {
    if (up) pen.Col(cx, 0, cy, 0);
    if (down) pen.Col(cx, cy, h - 1, 0);
  }
  // A single line meeting a double one stops at its near rail where the double line runs on,
  // and reaches over to the far rail where the double line turns.
  auto reachTo = [](bool otherKindDouble, bool sameBoth, bool otherBoth) {
    if (!otherKindDouble || sameBoth) return 0;
    return otherBoth ? -d : d;
  };
  if (s.H == 1) {
    const int r = reachTo(s.V == 2, left && right, up && down);
    if (left) pen.Row(cy, 0, cx + r, 1);
    if (right) pen.Row(cy, cx - r, w - 1, 1);
  }
  if (s.V == 1) {
    const int r = reachTo(s.H == 2, up && down, left && right);
    if (up) pen.Col(cx, 0, cy + r, 1);
    if (down) pen.Col(cx, cy - r, h - 1, 1);
  }
}

// Shades and blocks use patterns of period two, which tile because every cell size is even.
bool Light(int x, int y, int, int) { return x % 2 == 0 && y % 2 == 0; }
bool Medium(int x, int y, int, int) { return (x + y) % 2 == 0; }
bool Dark(int x, int y, int, int) { return !(x % 2 == 1 && y % 2 == 1); }
bool Full(int, int, int, int) { return true; }
bool LowerHalf(int, int y, int, int h) { return y >= h / 2; }
bool LeftHalf(int x, int, int w, int) { return x < w / 2; }
bool RightHalf(int x, int, int w, int) { return x >= w / 2; }
bool UpperHalf(int, int y, int, int h) { return y < h / 2; }

void DrawBoxGlyph(uint8_t* m, int ch, int w, int h) {
  MaskPen pen(m, w, h);
  pen.Fill([](int, int, int, int) { return false; });
  switch (ch) {
    case 0xB0: pen.Fill(Light); return;
    case 0xB1: pen.Fill(Medium); return;
    case 0xB2: pen.Fill(Dark); return;
    case 0xDB: pen.Fill(Full); return;
    case 0xDC: pen.Fill(LowerHalf); return;
    case 0xDD: pen.Fill(LeftHalf); return;
    case 0xDE: pen.Fill(RightHalf); return;
    case 0xDF: pen.Fill(UpperHalf); return;
    default: DrawBoxLines(pen, BoxShapes[ch - 0xB3], w, h);
  }
}

std::unique_ptr<GlyphSet> BuildGlyphSet(int w, int h) {
  auto g = std::make_unique<GlyphSet>();
  g->W = w;
  g->H = h;
  g->Masks.assign(static_cast<size_t>(StyleCount) * 256 * w * h, 0);
  // Without a GUI application there is no font engine: the text stays blank, nothing crashes.
  g->HasFont = qGuiApp != nullptr;
  if (g->HasFont) {
    DrawFontGlyphs(*g, false, g->Mask(0, 0));
    DrawFontGlyphs(*g, true, g->Mask(0, StyleBold));
  }
  for (int style : {0, int(StyleBold)})
    for (int ch = 0xB0; ch <= 0xDF; ++ch) DrawBoxGlyph(g->Mask(ch, style), ch, w, h);
  for (int style : {0, int(StyleBold)})
    for (int ch = 0; ch < 256; ++ch) {
      uint8_t* under = g->Mask(ch, style | StyleUnderline);
      std::copy_n(g->Mask(ch, style), w * h, under);
      std::fill_n(under + (h - 1) * w, w, 1);
    }
  return g;
}

// Shared by every canvas of the process (GUI thread only). A set is built once, or once more if
// it was first asked for before the GUI application existed.
const GlyphSet& GlyphsFor(CellMetrics m) {
  static std::map<std::pair<int, int>, std::unique_ptr<GlyphSet>> sets;
  auto& slot = sets[{m.Width, m.Height}];
  if (!slot || (!slot->HasFont && qGuiApp)) slot = BuildGlyphSet(m.Width, m.Height);
  return *slot;
}

template <int W>
void PaintSpan(const GlyphSet& g, const CellStore::Row& cells, int from, int to, uint32_t* band, qsizetype stride) {
  const int w = W > 0 ? W : g.W;
  const uint8_t* masks[CellStore::Cols];
  uint32_t fg[CellStore::Cols], bg[CellStore::Cols];
  for (int c = from; c <= to; ++c) {
    masks[c] = g.Mask(cells[c].Ch, cells[c].Style & (StyleCount - 1));
    fg[c] = 0xFF000000u | Palette[cells[c].Fg & 15];
    bg[c] = 0xFF000000u | Palette[cells[c].Bg & 15];
  }
  for (int y = 0; y < g.H; ++y) {
    uint32_t* out = band + y * stride + from * w;
    for (int c = from; c <= to; ++c, out += w) {
      const uint8_t* m = masks[c] + y * w;
      const uint32_t f = fg[c], b = bg[c];
      for (int x = 0; x < w; ++x) out[x] = m[x] ? f : b;
    }
  }
}

}  // namespace

CellRenderer::CellRenderer() { placedAt_.fill(-1); }

void CellRenderer::PaintRow(const CellStore& store, int screenRow, int from, int to) {
  const GlyphSet& g = *glyphs_;
  auto* band = reinterpret_cast<uint32_t*>(image_.scanLine(screenRow * g.H));
  const qsizetype stride = image_.bytesPerLine() / 4;
  const CellStore::Row& cells = store.Physical(store.PhysicalRow(screenRow));
  switch (g.W) {
    case 8: PaintSpan<8>(g, cells, from, to, band, stride); break;
    case 10: PaintSpan<10>(g, cells, from, to, band, stride); break;
    case 12: PaintSpan<12>(g, cells, from, to, band, stride); break;
    default: PaintSpan<0>(g, cells, from, to, band, stride);
  }
}

const QImage& CellRenderer::Render(CellStore& store) {
  const GlyphSet* glyphs = &GlyphsFor(CellMetrics{store.CellWidth(), store.CellHeight()});
  if (image_.width() != store.PixelWidth() || image_.height() != store.PixelHeight()) {
    image_ = QImage(store.PixelWidth(), store.PixelHeight(), QImage::Format_RGB32);
    placedAt_.fill(-1);
  }
  if (glyphs != glyphs_) placedAt_.fill(-1);  // other masks: every row is painted anew
  glyphs_ = glyphs;
  for (int r = 0; r < CellStore::Rows; ++r) {
    const int phys = store.PhysicalRow(r);
    const CellStore::DirtySpan d = store.TakeDirty(phys);
    int from = d.From, to = d.To;
    if (placedAt_[phys] != r) {
      from = 0;
      to = CellStore::Cols - 1;
      placedAt_[phys] = static_cast<int8_t>(r);
    }
    if (from <= to) PaintRow(store, r, from, to);
  }
  store.ChangesTaken();
  return image_;
}

}  // namespace quorvel
