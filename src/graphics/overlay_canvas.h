// SPDX-License-Identifier: MIT
// The graphics overlay's drawing surface: a plain pixel canvas with pen, brush and pen position.
// Black pixels are transparent when composited over the text layer.
#pragma once

#include <QImage>
#include <cstdint>
#include <optional>

namespace quorvel {

class OverlayCanvas {
 public:
  OverlayCanvas(int width, int height);

  // New size; the content is lost (the caller clears it). Pen and brush are kept.
  void Resize(int width, int height);
  int Width() const { return bitmap_.width(); }
  int Height() const { return bitmap_.height(); }

  // Whoever may write the pixels gets them through here, so the canvas forgets its one colour.
  QImage& Bitmap() {
    uniform_.reset();
    return bitmap_;
  }
  const QImage& Bitmap() const { return bitmap_; }

  // Every pixel := 0xRRGGBB. Free when the bitmap is known to be all that colour already, so a
  // flood of commands that each cover the whole overlay costs one fill, not one per command.
  void FillAll(uint32_t rgb);
  // The 0xRRGGBB of every pixel, while the last write was a FillAll.
  std::optional<uint32_t> UniformColor() const { return uniform_; }

  // Colours are 0xRRGGBB.
  uint32_t PenColor = 0xFF0000;
  int32_t PenWidth = 1;
  int32_t PenX = 0;
  int32_t PenY = 0;
  uint32_t BrushColor = 0x000000;

  // Bumped by every drawing operation, so the window knows to repaint.
  uint64_t Generation = 0;

 private:
  QImage bitmap_;  // Format_RGB32
  std::optional<uint32_t> uniform_;
};

}  // namespace quorvel
