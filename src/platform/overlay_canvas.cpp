// OverlayCanvas storage and the compositing of the two layers.
#include "platform/overlay_canvas.h"

namespace quorvel {

// Holds the overlay bitmap, where black means transparent, and merges it over the text image into
// an output of the text's size.
OverlayCanvas::OverlayCanvas(int width, int height) : bitmap_(width, height, QImage::Format_RGB32) {
  bitmap_.fill(0);
}

void OverlayCanvas::Resize(int width, int height) {
  bitmap_ = QImage(width, height, QImage::Format_RGB32);
  bitmap_.fill(0);
  ++Generation;
}

void CompositeLayers(const QImage& text, const QImage& overlay, QImage& out) {
  // A matching out keeps its buffer from frame to frame; every pixel is overwritten below.
  if (out.size() != text.size() || out.format() != QImage::Format_RGB32)
    out = QImage(text.size(), QImage::Format_RGB32);
  const int w = std::min(text.width(), overlay.width());
  const int h = std::min(text.height(), overlay.height());
  for (int y = 0; y < text.height(); ++y) {
    const auto* t = reinterpret_cast<const uint32_t*>(text.constScanLine(y));
    auto* o = reinterpret_cast<uint32_t*>(out.scanLine(y));
    if (y >= h) {
      std::copy(t, t + text.width(), o);
      continue;
    }
    const auto* g = reinterpret_cast<const uint32_t*>(overlay.constScanLine(y));
    // The top byte is ignored: 0xFF000000 shows the text, 0xFF000001 covers it.
    for (int x = 0; x < w; ++x) o[x] = (g[x] & 0xFFFFFF) ? g[x] : t[x];
    // Columns right of a narrower overlay are plain text.
    std::copy(t + w, t + text.width(), o + w);
  }
}

}  // namespace quorvel
