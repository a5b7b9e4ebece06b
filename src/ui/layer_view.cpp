// LayerView: the composited picture of the two layers and its frame pacing.
#include "ui/layer_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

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

void LayerView::RequestFrame() {
  if (!HasChanges() || frameTimer_.isActive()) return;
  const qint64 since = sinceRender_.isValid() ? sinceRender_.elapsed() : FrameMs();
  if (since >= FrameMs()) IssueFrame();
  else frameTimer_.start(static_cast<int>(FrameMs() - since));
}

// A frame: the picture is made when it is asked for, what lies over it placed with it, and only
// the pixels that changed are painted and sent to the display.
void LayerView::IssueFrame() {
  if (!HasChanges()) return;
  const QRect changed = Render();
  if (OnFrame) OnFrame();
  update(changed);
}

void LayerView::RenderNow() { update(Render()); }

void LayerView::ShowBack(const QImage* picture) {
  back_ = picture;
  ++backShown_;
  update();
}

// Only what the renderer painted is composited again, unless the overlay or the size changed.
QRect LayerView::Render() {
  if (!HasChanges()) return {};
  const bool whole =
      overlay_.Generation != renderedGeneration_ || composite_.size() != QSize(text_.PixelWidth(), text_.PixelHeight());
  const QImage& text = renderer_.Render(text_);
  renderedGeneration_ = overlay_.Generation;
  const QRect area = whole ? text.rect() : renderer_.Painted();
  if (!area.isEmpty()) CompositeLayers(text, overlay_.Bitmap(), composite_, area);
  ++renders_;
  sinceRender_.start();
  return area;
}

// The whole factor the picture is blown up by on a device of that pixel ratio: the nearest one,
// but never more than the widget holds, so that every cell pixel is a square of device pixels.
int WholeScale(double dpr, QSize device, QSize picture) {
  if (picture.isEmpty()) return 1;
  const int fits = std::min(device.width() / picture.width(), device.height() / picture.height());
  return std::max(1, std::min(static_cast<int>(std::lround(dpr)), fits));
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
  const int scale = WholeScale(dpr, size() * dpr, shown.size());
  const int made = back_ ? -1 - backShown_ : renders_;
  if (scaled_.size() != shown.size() * scale || scaledRender_ != made) {
    scaled_ = scale == 1 ? shown : shown.scaled(shown.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    scaledRender_ = made;
  }
  // At the device's own ratio the image maps one to one onto device pixels; what it leaves of
  // the widget is black.
  scaled_.setDevicePixelRatio(dpr);
  if (QSizeF(scaled_.size()) / dpr != QSizeF(size())) p.fillRect(rect(), Qt::black);
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.drawImage(QPointF(0, 0), scaled_);
}

}  // namespace quorvel
