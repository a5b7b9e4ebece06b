// SPDX-License-Identifier: MIT
// The overlay's primitives on st.GfxCanvas. Peer numbers are clipped in 64-bit or double arithmetic
// first, so the drawing library only ever sees coordinates near the bitmap.
#include "graphics/gfx_overlay.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "graphics/overlay_canvas.h"

namespace quorvel {
namespace {

constexpr uint32_t Opaque = 0xFF000000u;
constexpr double Pi = 3.14159265358979323846;
constexpr double TwoPi = 2 * Pi;
// Boxes with every corner inside this range go to the library's own arc; larger ones are cut to
// the visible part first.
constexpr int64_t LibraryArcLimit = 1 << 14;

// A pixel rectangle, right and bottom edges excluded.
struct PixelBox {
  int64_t Left, Top, Right, Bottom;
  bool Empty() const { return Left >= Right || Top >= Bottom; }
};

PixelBox ClipToBitmap(const OverlayCanvas& c, PixelBox b) {
  return {std::max<int64_t>(b.Left, 0), std::max<int64_t>(b.Top, 0), std::min<int64_t>(b.Right, c.Width()),
          std::min<int64_t>(b.Bottom, c.Height())};
}

// The box between two corners, both included, whichever way round they are given.
PixelBox CornerBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return {std::min(x1, x2), std::min(y1, y2), int64_t{std::max(x1, x2)} + 1, int64_t{std::max(y1, y2)} + 1};
}

uint32_t* Row(QImage& img, int64_t y) { return reinterpret_cast<uint32_t*>(img.bits() + y * img.bytesPerLine()); }

bool WholeBitmap(const OverlayCanvas& c, const PixelBox& b) {
  return b.Left == 0 && b.Top == 0 && b.Right == c.Width() && b.Bottom == c.Height();
}

void FillPixels(OverlayCanvas& c, const PixelBox& box, uint32_t rgb) {
  const PixelBox b = ClipToBitmap(c, box);
  if (b.Empty()) return;
  if (WholeBitmap(c, b)) {
    c.FillAll(rgb);
    return;
  }
  QImage& img = c.Bitmap();
  for (int64_t y = b.Top; y < b.Bottom; ++y) {
    uint32_t* row = Row(img, y);
    std::fill(row + b.Left, row + b.Right, Opaque | rgb);
  }
}

double Diagonal(const OverlayCanvas& c) { return std::hypot(double(c.Width()), double(c.Height())); }

// Widths 0 and 1 draw the one-pixel line of a cosmetic pen; wider pens have round caps and joins.
QPen MakePen(uint32_t rgb, double width) {
  QPen pen(QColor::fromRgb(Opaque | rgb), width <= 1 ? 0 : width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  return pen;
}

// Opens the painter only when a stroke actually reaches the bitmap.
class StrokePainter {
 public:
  StrokePainter(OverlayCanvas& c, double width) : canvas_(c), width_(width) {}
  QPainter& Get() {
    if (!painter_.isActive()) {
      painter_.begin(&canvas_.Bitmap());
      painter_.setRenderHint(QPainter::Antialiasing, false);
      painter_.setPen(MakePen(canvas_.PenColor, width_));
      painter_.setBrush(Qt::NoBrush);
    }
    return painter_;
  }
  double Width() const { return width_; }

 private:
  OverlayCanvas& canvas_;
  double width_;
  QPainter painter_;
};

// Liang-Barsky: cuts the segment to the rectangle; false when nothing of it lies inside.
bool ClipSegment(double xmin, double ymin, double xmax, double ymax, double& ax, double& ay, double& bx, double& by) {
  const double dx = bx - ax, dy = by - ay;
  double t0 = 0, t1 = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {ax - xmin, xmax - ax, ay - ymin, ymax - ay};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  const double ox = ax, oy = ay;
  if (t1 < 1) bx = ox + t1 * dx, by = oy + t1 * dy;
  if (t0 > 0) ax = ox + t0 * dx, ay = oy + t0 * dy;
  return true;
}

// Narrows [lo, hi] to the u where a*u + k lies in [m, M].
void Constrain(double a, double k, double m, double mx, double& lo, double& hi) {
  if (a == 0) {
    if (k < m || k > mx) lo = INFINITY, hi = -INFINITY;
    return;
  }
  double u1 = (m - k) / a, u2 = (mx - k) / a;
  if (u1 > u2) std::swap(u1, u2);
  lo = std::max(lo, u1);
  hi = std::min(hi, u2);
}

// Distance from (px, py) to the segment from a to b.
double SegmentDistance(double ax, double ay, double bx, double by, double px, double py) {
  const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
  const double t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0) : 0.0;
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// The stadium is convex: with every corner pixel's centre inside it (a pixel to spare against
// rounding), so is every pixel of the bitmap.
bool StadiumCoversBitmap(const OverlayCanvas& c, double ax, double ay, double bx, double by, double r) {
  const double right = c.Width() - 0.5, bottom = c.Height() - 0.5;
  for (const auto& [px, py] :
       {std::pair{0.5, 0.5}, std::pair{right, 0.5}, std::pair{0.5, bottom}, std::pair{right, bottom}})
    if (SegmentDistance(ax, ay, bx, by, px, py) > r - 1) return false;
  return true;
}

// A pen wider than the bitmap's diagonal is drawn here, exactly: every pixel whose centre lies
// within r of the segment, row by row, so its time depends on the bitmap and not on the width.
void FillStadium(OverlayCanvas& c, double ax, double ay, double bx, double by, double r) {
  if (StadiumCoversBitmap(c, ax, ay, bx, by, r)) {
    c.FillAll(c.PenColor);
    return;
  }
  const double dx = bx - ax, dy = by - ay, len = std::hypot(dx, dy);
  const double ux = len > 0 ? dx / len : 0, uy = len > 0 ? dy / len : 0;
  QImage& img = c.Bitmap();
  for (int y = 0; y < c.Height(); ++y) {
    const double yc = y + 0.5;
    double lo = INFINITY, hi = -INFINITY;
    for (const auto& [px, py] : {std::pair{ax, ay}, std::pair{bx, by}}) {
      const double d = std::abs(yc - py);
      if (d > r) continue;
      const double half = std::sqrt((r - d) * (r + d));
      lo = std::min(lo, px - half);
      hi = std::max(hi, px + half);
    }
    if (len > 0) {
      double ul = -INFINITY, uh = INFINITY;  // u = x - ax
      Constrain(ux, (yc - ay) * uy, 0, len, ul, uh);
      Constrain(uy, -(yc - ay) * ux, -r, r, ul, uh);
      if (ul <= uh) lo = std::min(lo, ax + ul), hi = std::max(hi, ax + uh);
    }
    if (!(lo <= hi)) continue;
    const double first = std::max(std::ceil(lo - 0.5), 0.0);
    const double last = std::min(std::floor(hi - 0.5), double(c.Width() - 1));
    if (first > last) continue;
    uint32_t* row = Row(img, y);
    std::fill(row + int64_t(first), row + int64_t(last) + 1, Opaque | c.PenColor);
  }
}

bool DrawnAsStadium(const OverlayCanvas& c) { return c.PenWidth > Diagonal(c); }

// One LineTo of the platform: the segment with the current pen, end point included.
void StrokeSegment(OverlayCanvas& c, StrokePainter& painter, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  double ax = double(x1), ay = double(y1), bx = double(x2), by = double(y2);
  if (DrawnAsStadium(c)) {
    FillStadium(c, ax, ay, bx, by, c.PenWidth / 2.0);
    return;
  }
  const double margin = std::max(c.PenWidth, 1) / 2.0 + 2;
  if (!ClipSegment(-margin, -margin, c.Width() + margin, c.Height() + margin, ax, ay, bx, by)) return;
  // The library draws nothing for a zero-length wide line; the platform's round pen draws its dot.
  if (ax == bx && ay == by) painter.Get().drawPoint(QPointF(ax, ay));
  else painter.Get().drawLine(QLineF(ax, ay, bx, by));
}

// The ellipse inscribed in a box: (cx + rx cos t, cy - ry sin t), t counterclockwise on screen.
struct Ellipse {
  double Cx, Cy, Rx, Ry;
  QPointF At(double t) const { return {Cx + Rx * std::cos(t), Cy - Ry * std::sin(t)}; }
};

// A stroke passes through p, so its pen covers at least the disc around p: with every corner of
// the bitmap inside that disc (two pixels to spare against the stroker's rounding), it covers
// the whole bitmap.
bool PenCoversBitmapFrom(const OverlayCanvas& c, QPointF p, double r) {
  for (const double x : {0.0, double(c.Width())})
    for (const double y : {0.0, double(c.Height())})
      if (std::hypot(x - p.x(), y - p.y()) > r - 2) return false;
  return true;
}

// The radial point of a compass bearing: 1000 pixels from the integer centre, truncated.
std::pair<int64_t, int64_t> RadialPoint(int64_t cx, int64_t cy, float bearing) {
  const float a = static_cast<float>(double(bearing) * Pi / 180 - Pi / 2);
  return {cx + static_cast<int64_t>(std::trunc(1000 * std::cos(double(a)))),
          cy + static_cast<int64_t>(std::trunc(1000 * std::sin(double(a))))};
}

// The parametric angle of the ellipse point on the ray from the centre through p.
double ParamAngle(const Ellipse& e, std::pair<int64_t, int64_t> p) {
  return std::atan2(-(double(p.second) - e.Cy) * e.Rx, (double(p.first) - e.Cx) * e.Ry);
}

double Wrap(double t, double from) {
  double d = std::fmod(t - from, TwoPi);
  if (d < 0) d += TwoPi;
  return from + d;
}

// For a huge box: only the pieces of the sweep [t0, t0 + span] that pass through the rectangle
// around the bitmap, as polylines fine enough that no chord strays a quarter pixel from the curve.
void StrokeVisibleArc(StrokePainter& painter, const Ellipse& e, double t0, double span, double xmin, double ymin,
                      double xmax, double ymax) {
  std::vector<double> cuts{t0, t0 + span};
  auto addCut = [&](double t) {
    const double w = Wrap(t, t0);
    if (w < t0 + span) cuts.push_back(w);
  };
  for (double x : {xmin, xmax}) {
    if (e.Rx == 0) continue;
    const double k = (x - e.Cx) / e.Rx;
    if (std::abs(k) <= 1) addCut(std::acos(k)), addCut(-std::acos(k));
  }
  for (double y : {ymin, ymax}) {
    if (e.Ry == 0) continue;
    const double k = (e.Cy - y) / e.Ry;
    if (std::abs(k) <= 1) addCut(std::asin(k)), addCut(Pi - std::asin(k));
  }
  std::sort(cuts.begin(), cuts.end());
  const double step = std::min(std::sqrt(2 / std::max({e.Rx, e.Ry, 1.0})), Pi / 64);
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    const double a = cuts[i], b = cuts[i + 1];
    if (!(b > a)) continue;
    const QPointF mid = e.At((a + b) / 2);
    if (mid.x() < xmin || mid.x() > xmax || mid.y() < ymin || mid.y() > ymax) continue;
    const int n = static_cast<int>(std::clamp(std::ceil((b - a) / step), 1.0, 16384.0));
    QPolygonF line;
    line.reserve(n + 1);
    for (int k = 0; k <= n; ++k) line << e.At(a + (b - a) * k / n);
    painter.Get().drawPolyline(line);
  }
}

// Iterative scanline boundary fill: each span is filled once. Its row away from the span it
// was seeded from is scanned whole; the row back towards it only beyond the seeding span, which
// is filled already. The fill colour is the border colour, so filled pixels stop the fill too.
// The number of pixels filled.
int64_t BoundaryFill(OverlayCanvas& c, int32_t x0, int32_t y0, uint32_t border) {
  const int w = c.Width(), h = c.Height();
  if (x0 < 0 || y0 < 0 || x0 >= w || y0 >= h) return 0;
  struct Seed {
    int X, Y, Dir, FromLeft, FromRight;
  };  // seeded from row Y - Dir, span [FromLeft, FromRight]
  int64_t filled = 0;
  QImage& img = c.Bitmap();
  uchar* bits = img.bits();
  const qsizetype stride = img.bytesPerLine();
  auto row = [&](int y) { return reinterpret_cast<uint32_t*>(bits + y * stride); };
  auto isBorder = [&](uint32_t px) { return (px & 0xFFFFFF) == border; };
  std::vector<Seed> seeds{{x0, y0, 1, INT32_MAX, INT32_MAX - 1}};
  auto scan = [&](int ny, int from, int to, int dir, int left, int right) {
    if (ny < 0 || ny >= h) return;
    const uint32_t* n = row(ny);
    for (int x = from; x <= to;) {
      while (x <= to && isBorder(n[x])) ++x;
      if (x > to) break;
      seeds.push_back({x, ny, dir, left, right});
      while (x <= to && !isBorder(n[x])) ++x;
    }
  };
  while (!seeds.empty()) {
    const Seed s = seeds.back();
    seeds.pop_back();
    uint32_t* r = row(s.Y);
    if (isBorder(r[s.X])) continue;
    int left = s.X, right = s.X;
    while (left > 0 && !isBorder(r[left - 1])) --left;
    while (right + 1 < w && !isBorder(r[right + 1])) ++right;
    std::fill(r + left, r + right + 1, Opaque | border);
    filled += right - left + 1;
    scan(s.Y + s.Dir, left, right, s.Dir, left, right);
    scan(s.Y - s.Dir, left, std::min(right, s.FromLeft - 1), -s.Dir, left, right);
    scan(s.Y - s.Dir, std::max(left, s.FromRight + 1), right, -s.Dir, left, right);
  }
  return filled;
}

}  // namespace

int32_t GfxWidth(TerminalState& st) { return st.GfxCanvas ? st.GfxCanvas->Width() : 0; }

int32_t GfxHeight(TerminalState& st) { return st.GfxCanvas ? st.GfxCanvas->Height() : 0; }

void GfxClear(TerminalState& st, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!st.GfxCanvas) return;
  OverlayCanvas& c = *st.GfxCanvas;
  c.BrushColor = 0;
  FillPixels(c, {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)}, c.BrushColor);
  ++c.Generation;
}

void GfxInk(TerminalState& st, uint8_t r, uint8_t g, uint8_t b, int32_t width) {
  if (!st.GfxCanvas) return;
  OverlayCanvas& c = *st.GfxCanvas;
  c.PenColor = uint32_t{r} << 16 | uint32_t{g} << 8 | b;
  if (width >= 0) c.PenWidth = width;
}

void GfxLine(TerminalState& st, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!st.GfxCanvas) return;
  OverlayCanvas& c = *st.GfxCanvas;
  StrokePainter painter(c, c.PenWidth);
  StrokeSegment(c, painter, x1, y1, x2, y2);
  // A stadium already holds the round dot at its end: the second line would cover it again.
  if (!DrawnAsStadium(c)) StrokeSegment(c, painter, x2, y2, x2, y2);
  c.PenX = x2;
  c.PenY = y2;
  ++c.Generation;
}

void GfxPlot(TerminalState& st, int32_t x, int32_t y) {
  if (!st.GfxCanvas) return;
  OverlayCanvas& c = *st.GfxCanvas;
  if (x < 0 || y < 0 || x >= c.Width() || y >= c.Height()) return;
  Row(c.Bitmap(), y)[x] = Opaque | c.PenColor;
  ++c.Generation;
}

void GfxArc(TerminalState& st, int32_t x1, int32_t y1, int32_t x2, int32_t y2, float a1, float a2) {
  if (!st.GfxCanvas) return;
  OverlayCanvas& c = *st.GfxCanvas;
  const int64_t cx = (int64_t{x1} + x2) / 2, cy = (int64_t{y1} + y2) / 2;
  const Ellipse e{(double(x1) + x2) / 2, (double(y1) + y2) / 2, std::abs(double(x2) - x1) / 2,
                  std::abs(double(y2) - y1) / 2};
  const auto from = RadialPoint(cx, cy, a2), to = RadialPoint(cx, cy, a1);
  const double t0 = ParamAngle(e, from);
  double span = TwoPi;
  if (from != to) {
    span = Wrap(ParamAngle(e, to), t0) - t0;
    if (span <= 0) span = TwoPi;
  }
  // Past twice the diagonal a wider pen adds nothing where the arc crosses the bitmap.
  StrokePainter painter(c, std::min(double(c.PenWidth), 2 * std::ceil(Diagonal(c)) + 2));
  if (e.Rx > 0 && e.Ry > 0 && PenCoversBitmapFrom(c, e.At(t0), painter.Width() / 2)) {
    c.FillAll(c.PenColor);
    ++c.Generation;
    return;
  }
  const int64_t extent =
      std::max({std::abs(int64_t{x1}), std::abs(int64_t{x2}), std::abs(int64_t{y1}), std::abs(int64_t{y2})});
  if (extent <= LibraryArcLimit) {
    const QRectF rect(e.Cx - e.Rx, e.Cy - e.Ry, 2 * e.Rx, 2 * e.Ry);
    // The whole ellipse is the same pixels whichever ray it was asked from.
    if (span == TwoPi) {
      painter.Get().drawEllipse(rect);
    } else {
      QPainterPath path;
      path.arcMoveTo(rect, t0 * 180 / Pi);
      path.arcTo(rect, t0 * 180 / Pi, span * 180 / Pi);
      painter.Get().drawPath(path);
    }
  } else {
    const double margin = std::max(painter.Width(), 1.0) / 2 + 2;
    StrokeVisibleArc(painter, e, t0, span, -margin, -margin, c.Width() + margin, c.Height() + margin);
  }
  ++c.Generation;
}

void GfxFill(TerminalState& st, int32_t x, int32_t y) {
  if (!st.GfxCanvas) return;
  OverlayCanvas& c = *st.GfxCanvas;
  c.BrushColor = c.PenColor;
  // On a bitmap of one colour the fill either finds the border at its start or reaches every pixel.
  const bool inside = x >= 0 && y >= 0 && x < c.Width() && y < c.Height();
  if (inside && c.UniformColor()) {
    if (*c.UniformColor() != c.PenColor) c.FillAll(c.PenColor);
  } else if (BoundaryFill(c, x, y, c.PenColor) == int64_t{c.Width()} * c.Height()) {
    c.FillAll(c.PenColor);  // the same pixels, now known to be one colour
  }
  c.BrushColor = 0;
  ++c.Generation;
}

void GfxMoveTo(TerminalState& st, int32_t x, int32_t y) {
  if (!st.GfxCanvas) return;
  st.GfxCanvas->PenX = x;
  st.GfxCanvas->PenY = y;
}

void GfxDrawTo(TerminalState& st, int32_t x, int32_t y) {
  if (!st.GfxCanvas) return;
  OverlayCanvas& c = *st.GfxCanvas;
  StrokePainter painter(c, c.PenWidth);
  StrokeSegment(c, painter, c.PenX, c.PenY, x, y);
  c.PenX = x;
  c.PenY = y;
  ++c.Generation;
}

// Every pixel of the box (inside the bitmap) takes the one the shift brings from inside the box,
// or black where the shift exposes it; rows are visited so that no source row is overwritten
// before it is read, and memmove keeps a row right when it overlaps itself.
void GfxScroll(TerminalState& st, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx, int32_t dy) {
  if (!st.GfxCanvas || (dx == 0 && dy == 0)) return;
  OverlayCanvas& c = *st.GfxCanvas;
  c.BrushColor = 0;
  const PixelBox box = ClipToBitmap(c, CornerBox(x1, y1, x2, y2));
  if (box.Empty()) return;
  QImage& img = c.Bitmap();
  const uint32_t black = Opaque | c.BrushColor;
  const int64_t from = std::max(box.Left, box.Left + dx), to = std::min(box.Right, box.Right + dx);
  const int64_t rows = box.Bottom - box.Top;
  for (int64_t i = 0; i < rows; ++i) {
    const int64_t y = dy > 0 ? box.Bottom - 1 - i : box.Top + i;
    const int64_t sy = y - dy;
    uint32_t* out = Row(img, y);
    if (sy < box.Top || sy >= box.Bottom || from >= to) {
      std::fill(out + box.Left, out + box.Right, black);
      continue;
    }
    std::memmove(out + from, Row(img, sy) + (from - dx), size_t(to - from) * sizeof(uint32_t));
    std::fill(out + box.Left, out + from, black);
    std::fill(out + to, out + box.Right, black);
  }
  ++c.Generation;
}

}  // namespace quorvel
