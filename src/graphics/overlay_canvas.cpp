// SPDX-License-Identifier: MIT
// OverlayCanvas storage.
#include "graphics/overlay_canvas.h"

namespace quorvel {

OverlayCanvas::OverlayCanvas(int width, int height) : bitmap_(width, height, QImage::Format_RGB32) { bitmap_.fill(0); }

void OverlayCanvas::Resize(int width, int height) {
  bitmap_ = QImage(width, height, QImage::Format_RGB32);
  bitmap_.fill(0);
  uniform_.reset();
  ++Generation;
}

void OverlayCanvas::FillAll(uint32_t rgb) {
  // The top byte is dropped before the comparison, so 0xFF112233 and 0x112233 count as one colour;
  // an empty uniform_ equals no colour and forces the fill.
  rgb &= 0xFFFFFF;
  if (uniform_ == rgb) return;
  bitmap_.fill(0xFF000000u | rgb);
  uniform_ = rgb;
}

}  // namespace quorvel
