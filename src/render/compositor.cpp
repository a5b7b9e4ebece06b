// SPDX-License-Identifier: MIT
// CompositeLayers: black overlay pixels let the text layer through.
#include "render/compositor.h"

#include <algorithm>
#include <cstdint>

namespace quorvel {

// Both layers are read as 32-bit pixels; anything else is converted first rather than misread.
void CompositeLayers(const QImage& textIn, const QImage& overlayIn, QImage& out, QRect area) {
  const auto as32 = [](const QImage& img) {
    return img.depth() == 32 ? img : img.convertToFormat(QImage::Format_RGB32);
  };
  const QImage text = as32(textIn), overlay = as32(overlayIn);
  if (out.size() != text.size() || out.format() != QImage::Format_RGB32) {
    out = QImage(text.size(), QImage::Format_RGB32);
    area = QRect();
  }
  area = area.isEmpty() ? text.rect() : area & text.rect();
  const int w = std::min(area.right() + 1, overlay.width());
  const int h = std::min(text.height(), overlay.height());
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const auto* t = reinterpret_cast<const uint32_t*>(text.constScanLine(y));
    auto* o = reinterpret_cast<uint32_t*>(out.scanLine(y));
    const int from = area.left(), end = area.right() + 1;
    if (y >= h) {
      std::copy(t + from, t + end, o + from);
      continue;
    }
    const auto* g = reinterpret_cast<const uint32_t*>(overlay.constScanLine(y));
    for (int x = from; x < w; ++x) o[x] = (g[x] & 0xFFFFFF) ? g[x] : t[x];
    if (w < end) std::copy(t + std::max(w, from), t + end, o + std::max(w, from));
  }
}

}  // namespace quorvel
