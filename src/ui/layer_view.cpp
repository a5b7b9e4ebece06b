// LayerView: the composited picture of the two layers and its frame pacing.
#include "ui/layer_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "platform/cell_store.h"
#include "platform/overlay_canvas.h"

namespace quorvel {

LayerView::LayerView(QWidget* parent, CellStore& text, OverlayCanvas& overlay)
    : QWidget(parent), text_(text), overlay_(overlay) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  frameTimer_.setSingleShot(true);
  frameTimer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&frameTimer_, &QTimer::timeout, this, [this] { update(); });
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
  if (since >= FrameMs()) update();
  else frameTimer_.start(static_cast<int>(FrameMs() - since));
}

void LayerView::RenderNow() {
  if (!HasChanges()) return;
  const QImage& text = renderer_.Render(text_);
  renderedGeneration_ = overlay_.Generation;
  CompositeLayers(text, overlay_.Bitmap(), composite_);
  ++renders_;
  sinceRender_.start();
}

// The whole factor the picture is blown up by on a device of that pixel ratio: the nearest one,
// but never more than the widget holds, so that every cell pixel is a square of device pixels.
int WholeScale(double dpr, QSize device, QSize picture) {
  if (picture.isEmpty()) return 1;
  const int fits = std::min(device.width() / picture.width(), device.height() / picture.height());
  return std::max(1, std::min(static_cast<int>(std::lround(dpr)), fits));
}

void LayerView::paintEvent(QPaintEvent* event) {
  // A paint caused by the cursor mark or an expose shows the last picture; a new render waits
  // for its frame so that a burst of data never costs more than one render per frame.
  if (HasChanges()) {
    const bool due = !sinceRender_.isValid() || sinceRender_.elapsed() >= FrameMs() - 1;
    if (due) RenderNow();
    else RequestFrame();
  }
  QPainter p(this);
  const double dpr = p.deviceTransform().m11();
  if (dpr == 1.0) {
    const QRect r = event->rect();
    p.drawImage(r.topLeft(), composite_, r);
    if (composite_.width() < width() || composite_.height() < height()) {
      const QRegion rest = QRegion(rect()) - QRegion(composite_.rect());
      for (const QRect& piece : rest) p.fillRect(piece, Qt::black);
    }
    return;
  }
  const int scale = WholeScale(dpr, size() * dpr, composite_.size());
  if (scaled_.size() != composite_.size() * scale || scaledRender_ != renders_) {
    scaled_ = scale == 1 ? composite_
                         : composite_.scaled(composite_.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    scaledRender_ = renders_;
  }
  // At the device's own ratio the image maps one to one onto device pixels; what it leaves of
  // the widget is black.
  scaled_.setDevicePixelRatio(dpr);
  if (QSizeF(scaled_.size()) / dpr != QSizeF(size())) p.fillRect(rect(), Qt::black);
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.drawImage(QPointF(0, 0), scaled_);
}

}  // namespace quorvel
