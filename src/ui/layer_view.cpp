// SPDX-License-Identifier: MIT
// LayerView: the composited picture of the two layers and its frame pacing.
#include "ui/layer_view.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstring>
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
// slow line, at most one a millisecond under a fast stream, and under a flood one each short step
// StepBudgetMs gives it.
void LayerView::RequestFrame() {
  if (!HasChanges()) return;
  const qint64 since = sinceRender_.isValid() ? sinceRender_.elapsed() : FrameMs();
  if (EchoAwaited() || since >= FrameMs()) {
    frameTimer_.stop();
    IssueFrame();
    return;
  }
  if (!frameTimer_.isActive()) frameTimer_.start(static_cast<int>(FrameMs() - since));
}

// A flood keeps the loop in read steps; each ends when the next frame is due, so the frame is
// drawn on time rather than a step late.
constexpr int EchoStepMs = 2;

int LayerView::StepBudgetMs(int most) const {
  if (EchoAwaited()) return std::min(most, EchoStepMs);
  if (!sinceRender_.isValid()) return most;
  const qint64 left = FrameMs() - sinceRender_.elapsed();
  if (left <= 0) return HasChanges() ? 1 : most;
  return static_cast<int>(std::min<qint64>(left, most));
}

// A frame: the picture is made when it is asked for, what lies over it placed with it, and only
// the pixels that changed are painted and sent to the display.
void LayerView::IssueFrame() {
  if (!HasChanges()) return;
  Show(Render(), true);
}

void LayerView::RenderNow() { Show(Render(), false); }

void LayerView::FrameNow() {
  frameTimer_.stop();
  IssueFrame();
}

void LayerView::ShowBack(const QImage* picture) {
  back_ = picture;
  ++backShown_;
  unpainted_ += rect();
  update();
}

void LayerView::NoteOverlayRows() {
  const QImage& o = overlay_.Bitmap();
  overlayRowUsed_.assign(static_cast<size_t>(std::max(0, o.height())), false);
  if (o.depth() != 32) {
    overlayRowUsed_.assign(overlayRowUsed_.size(), true);
    return;
  }
  for (int y = 0; y < o.height(); ++y) {
    const auto* g = reinterpret_cast<const uint32_t*>(o.constScanLine(y));
    overlayRowUsed_[static_cast<size_t>(y)] = std::any_of(g, g + o.width(), [](uint32_t px) { return px & 0xFFFFFF; });
  }
}

// Only what the renderer painted is composited again, unless the overlay or the size changed.
// Rows a scroll moved are moved in the picture as well where the overlay over them, which stays
// where it is, is black both where they were and where they go; elsewhere they are composited
// again.
LayerView::Frame LayerView::Render() {
  if (!HasChanges()) return {};
  const bool whole =
      overlay_.Generation != renderedGeneration_ || composite_.size() != QSize(text_.PixelWidth(), text_.PixelHeight());
  const QImage& text = renderer_.Render(text_);
  if (overlay_.Generation != renderedGeneration_) NoteOverlayRows();
  renderedGeneration_ = overlay_.Generation;
  Frame frame;
  CellRenderer::Move moved = renderer_.Moved();
  if (!whole && !moved.Source.isEmpty()) {
    const QRect both = moved.Source | moved.Target();
    for (int y = both.top(); y <= both.bottom() && !moved.Source.isEmpty(); ++y)
      if (size_t(y) < overlayRowUsed_.size() && overlayRowUsed_[size_t(y)]) moved = {};
  }
  QRegion area;
  if (whole) {
    area = text.rect();
  } else if (!moved.Source.isEmpty()) {
    const QRect target = moved.Target();
    std::memmove(composite_.scanLine(target.top()), composite_.constScanLine(moved.Source.top()),
                 static_cast<size_t>(composite_.bytesPerLine() * target.height()));
    MoveScaled(moved);
    frame.Moved = moved;
    area = renderer_.DrawnRegion();
  } else {
    area = renderer_.PaintedRegion();
  }
  for (const QRect& part : area) CompositeLayers(text, overlay_.Bitmap(), composite_, part);
  unscaled_ += area;
  frame.Changed = area;
  ++renders_;
  sinceRender_.start();
  return frame;
}

// The picture at the device's pixels moves with the layers when the move is a whole count of
// device pixels (nearest scaling then gives the same pixels at the new place); it is first
// brought up to date where earlier renders changed it.
void LayerView::MoveScaled(const CellRenderer::Move& moved) {
  const double dpr = devicePixelRatioF();
  const double dy = moved.Dy * dpr;
  const bool current = !scaled_.isNull() && scaledFrom_ == 0 && back_ == nullptr &&
                       scaled_.size() == QSize(qRound(composite_.width() * dpr), qRound(composite_.height() * dpr));
  if (!current || dy != std::floor(dy) || dpr == 1.0) {
    unscaled_ += moved.Target();
    return;
  }
  // What earlier renders changed and was not scaled yet moves with the rows it lies in.
  const QRegion stale = unscaled_ & QRegion(moved.Source);
  unscaled_ = (unscaled_ - QRegion(moved.Target())) + stale.translated(0, moved.Dy);
  const int top = static_cast<int>(std::lround(moved.Source.top() * dpr));
  const int rows = static_cast<int>(std::lround(moved.Source.height() * dpr));
  const int shift = static_cast<int>(dy);
  const int to = std::clamp(top + shift, 0, scaled_.height());
  const int count = std::min(rows, scaled_.height() - std::max(top, to));
  if (count > 0)
    std::memmove(scaled_.scanLine(to), scaled_.constScanLine(top), static_cast<size_t>(scaled_.bytesPerLine() * count));
  // The device rows at the edges of the band may take a source row from outside it.
  const QRect target = moved.Target();
  scaled_.setDevicePixelRatio(dpr);
  unscaled_ += QRect(0, target.top(), target.width(), 1);
  unscaled_ += QRect(0, target.bottom(), target.width(), 1);
}

// A frame whose rows moved has them moved where the window keeps its pixels (the backing store;
// on X11 a copy inside the server), so that only the rows that changed are painted and sent.
void LayerView::Show(const Frame& frame, bool placeOver) {
  QRegion paint = frame.Changed;
  const bool moved = !frame.Moved.Source.isEmpty() && MoveOnDisplay(frame.Moved, paint);
  if (!moved && !frame.Moved.Source.isEmpty()) paint += frame.Moved.Target();
  if (placeOver && OnFrame) OnFrame();
  if (!moved) {
    // A key's echo is painted and sent now rather than on the loop's next turn.
    if (EchoAwaited() && isVisible() && !testAttribute(Qt::WA_WState_InPaintEvent) &&
        !window()->testAttribute(Qt::WA_WState_InPaintEvent)) {
      repaint(paint);
      return;
    }
    unpainted_ += paint;
    update(paint);
    return;
  }
  // The new rows are painted and sent first, then the moved ones shown: both in this turn of the
  // loop, so no frame shows the one without the other.
  if (!paint.isEmpty()) repaint(paint);
  QWidget* top = window();
  top->backingStore()->flush(QRegion(shownMove_.translated(mapTo(top, QPoint()))), top->windowHandle());
}

namespace {

// A plain widget that fills no background paints nothing: the overlay's place above the layers.
bool PaintsNothing(const QWidget* w) {
  return w->metaObject() == &QWidget::staticMetaObject && w->testAttribute(Qt::WA_NoSystemBackground) &&
         !w->autoFillBackground();
}

}  // namespace

bool LayerView::MoveOnDisplay(const CellRenderer::Move& moved, QRegion& paint) {
  QWidget* top = window();
  QBackingStore* store = top ? top->backingStore() : nullptr;
  if (!store || !top->windowHandle() || back_ || !isVisible() || !updatesEnabled() ||
      testAttribute(Qt::WA_WState_InPaintEvent) || top->testAttribute(Qt::WA_WState_InPaintEvent))
    return false;
  // What the window was asked to paint is painted first, so that the pixels moved are the ones
  // the display shows.
  QCoreApplication::sendPostedEvents(top, QEvent::UpdateRequest);
  if (!unpainted_.isEmpty()) return false;
  // What lies over the layers (the cursor mark) is left out of the move, where its pixels are
  // and where they would go: Qt moves such a widget by copying its pixels from where it was.
  // The rows the move then leaves out are painted; over a large part (the text view) nothing
  // is moved.
  CellRenderer::Move move = moved;
  const QRect area = moved.Source | moved.Target();
  std::vector<bool> blocked(static_cast<size_t>(std::max(0, height())), false);
  bool above = false;
  for (QObject* child : parentWidget() ? parentWidget()->children() : QObjectList{}) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w == this) above = true;
    if (!w || w == this || !above || w->isWindow() || !w->isVisible() || PaintsNothing(w)) continue;
    const QRect r = w->geometry().translated(-pos()) & area & rect();
    for (int y = r.top(); y <= r.bottom() && !r.isEmpty(); ++y) blocked[size_t(y)] = true;
  }
  const auto free = [&](int y) { return y >= 0 && y < int(blocked.size()) && !blocked[size_t(y)]; };
  int best = -1, bestLength = 0;
  for (int y = moved.Source.top(), start = -1; y <= moved.Source.bottom() + 1; ++y) {
    const bool ok = y <= moved.Source.bottom() && free(y) && free(y + moved.Dy);
    if (ok && start < 0) start = y;
    if (!ok && start >= 0) {
      if (y - start > bestLength) best = start, bestLength = y - start;
      start = -1;
    }
  }
  if (bestLength * 2 < moved.Source.height()) return false;
  move.Source = QRect(moved.Source.left(), best, moved.Source.width(), bestLength);
  if (!store->scroll(QRegion(move.Source.translated(mapTo(top, QPoint()))), 0, move.Dy)) return false;
  paint += QRegion(moved.Target()) - QRegion(move.Target());
  shownMove_ = move.Target();
  return true;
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
  // One paint takes every region asked for before it (parts under an opaque widget over this one
  // are left out of the event's region but are not owed).
  unpainted_ = {};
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
