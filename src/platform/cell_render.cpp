// PLACEHOLDER until the renderer lands: cells as flat background colour.
#include "platform/cell_canvas.h"
#include "platform/palette.h"

namespace quorvel {

struct CellCanvas::RenderCache {};

CellCanvas::~CellCanvas() = default;

CellMetrics CellMetricsForPoints(int points) {
  if (points >= 14) return {12, 19};
  if (points >= 12) return {10, 16};
  return {8, 12};
}

const QImage& CellCanvas::Render() {
  if (image_.width() != PixelWidth() || image_.height() != PixelHeight())
    image_ = QImage(PixelWidth(), PixelHeight(), QImage::Format_RGB32);
  for (int r = 1; r <= Rows; ++r)
    for (int c = 1; c <= Cols; ++c)
      for (int y = 0; y < CellHeight(); ++y)
        for (int x = 0; x < CellWidth(); ++x)
          image_.setPixel((c - 1) * CellWidth() + x, (r - 1) * CellHeight() + y, Palette[At(c, r).Bg]);
  anyDirty_ = false;
  return image_;
}

}  // namespace quorvel
