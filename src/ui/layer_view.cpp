// SPDX-License-Identifier: MIT
// LayerView: the composited picture of the two layers and its frame pacing.
#include "ui/layer_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <vector>

#include "graphics/overlay_canvas.h"
#include "render/compositor.h"
#include "surface/cell_store.h"

namespace quorvel {

LayerView::LayerView(QWidget* parent, CellStore& text, OverlayCanvas& overlay)
    : QWidget(parent), text_(text), overlay_(overlay) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  frameTimer_.setSingleShot(true);
  frameTimer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&frameTimer_, &QTimer::timeout, this, [this] { IssueFrame(); });
}

bool LayerView::HasChanges() const {
  return text_.HasChanges() || overlay_.Generation != renderedGeneration_ ||
         composite_.size() != QSize(text_.PixelWidth(), text_.PixelHeight());
}

int LayerView::FrameMs() const {
  const QScreen* s = screen();
  const double hz = s ? s->refreshRate() : 60.0;
  return hz >= 30.0 && hz <= 240.0 ? static_cast<int>(1000.0 / hz) : 16;
}

// A key's echo comes within a few milliseconds, a USB adapter's 16 ms latency timer included.
constexpr qint64 EchoWaitMs = 50;

void LayerView::AwaitEcho() { sinceKey_.start(); }

bool LayerView::EchoAwaited() const { return sinceKey_.isValid() && sinceKey_.elapsed() < EchoWaitMs; }

// A stream alone costs one render a display frame, from the last one; while an echo is awaited
// each arrival is drawn as it comes: one render per read step for 50 ms after a key, a few on a
// slow line, at most one a millisecond under a fast stream, five in a flood's 10 ms steps.
void LayerView::RequestFrame() {
  if (!HasChanges()) return;
  if (EchoAwaited()) {
    frameTimer_.stop();
    IssueFrame();
    return;
  }
  if (frameTimer_.isActive()) return;
  const qint64 since = sinceRender_.isValid() ? sinceRender_.elapsed() : FrameMs();
  if (since >= FrameMs()) IssueFrame();
  else frameTimer_.start(static_cast<int>(FrameMs() - since));
}

// A frame: the picture is made when it is asked for, what lies over it placed with it, and only
// the pixels that changed are painted and sent to the display.
void LayerView::IssueFrame() {
  if (!HasChanges()) return;
  const QRegion changed = Render();
  if (OnFrame) OnFrame();
  update(changed);
}

void LayerView::RenderNow() { update(Render()); }

void LayerView::FrameNow() {
  frameTimer_.stop();
  IssueFrame();
}

void LayerView::ShowBack(const QImage* picture) {
  back_ = picture;
  ++backShown_;
  update();
}

// Only what the renderer painted is composited again, unless the overlay or the size changed.
QRegion LayerView::Render() {
  if (!HasChanges()) return {};
  const bool whole =
      overlay_.Generation != renderedGeneration_ || composite_.size() != QSize(text_.PixelWidth(), text_.PixelHeight());
  const QImage& text = renderer_.Render(text_);
  renderedGeneration_ = overlay_.Generation;
  const QRegion area = whole ? QRegion(text.rect()) : renderer_.PaintedRegion();
  for (const QRect& part : area) CompositeLayers(text, overlay_.Bitmap(), composite_, part);
  unscaled_ += area;
  ++renders_;
  sinceRender_.start();
  return area;
}

void ScaleNearest(const QImage& src, QRect area, QImage& dst) {
  area &= src.rect();
  if (area.isEmpty() || dst.isNull()) return;
  const double kx = static_cast<double>(dst.width()) / src.width();
  const double ky = static_cast<double>(dst.height()) / src.height();
  // The device pixels whose centres fall in the area, a pixel wider each way for rounding.
  const int x0 = std::max(0, static_cast<int>(std::floor(area.left() * kx)) - 1);
  const int x1 = std::min(dst.width(), static_cast<int>(std::ceil((area.right() + 1) * kx)) + 1);
  const int y0 = std::max(0, static_cast<int>(std::floor(area.top() * ky)) - 1);
  const int y1 = std::min(dst.height(), static_cast<int>(std::ceil((area.bottom() + 1) * ky)) + 1);
  auto source = [](int d, double k, int limit) { return std::min(limit - 1, static_cast<int>((d + 0.5) / k)); };
  std::vector<int> columns(static_cast<size_t>(x1 - x0));
  for (int x = x0; x < x1; ++x) columns[static_cast<size_t>(x - x0)] = source(x, kx, src.width());
  for (int y = y0; y < y1; ++y) {
    const auto* in = reinterpret_cast<const uint32_t*>(src.constScanLine(source(y, ky, src.height())));
    auto* out = reinterpret_cast<uint32_t*>(dst.scanLine(y)) + x0;
    for (int c : columns) *out++ = in[c];
  }
}

void LayerView::paintEvent(QPaintEvent* event) {
  // Pictures are made by the frames; a paint for another reason (the cursor mark moving, an
  // expose) shows the last one and asks for a frame if a surface changed since.
  if (HasChanges()) RequestFrame();
  QPainter p(this);
  const double dpr = p.deviceTransform().m11();
  const QImage& shown = Shown();
  if (dpr == 1.0) {
    const QRect r = event->rect();
    p.drawImage(r.topLeft(), shown, r);
    if (shown.width() < width() || shown.height() < height()) {
      const QRegion rest = QRegion(rect()) - QRegion(shown.rect());
      for (const QRect& piece : rest) p.fillRect(piece, Qt::black);
    }
    return;
  }
  // At any other ratio the picture is drawn at the device's own pixels, so that it fills the
  // widget exactly as the cursor mark and the text view over it are placed: cell (c, r) covers
  // the device pixels the widget's cell rectangle does. Only what the renders changed is scaled,
  // and the whole picture when another one is shown (the history, or the layers again).
  const QImage source = shown.depth() == 32 ? shown : shown.convertToFormat(QImage::Format_RGB32);
  const QSize device(qRound(source.width() * dpr), qRound(source.height() * dpr));
  const int from = back_ ? -1 - backShown_ : 0;
  if (scaled_.size() != device || scaled_.format() != source.format() || scaledFrom_ != from) {
    scaled_ = QImage(device, source.format());
    unscaled_ = source.rect();
    scaledFrom_ = from;
  }
  for (const QRect& part : unscaled_) ScaleNearest(source, part, scaled_);
  unscaled_ = {};
  scaled_.setDevicePixelRatio(dpr);
  if (source.width() < width() || source.height() < height()) p.fillRect(rect(), Qt::black);
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.drawImage(QPointF(0, 0), scaled_);
}

}  // namespace quorvel
