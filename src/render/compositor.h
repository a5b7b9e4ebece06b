// SPDX-License-Identifier: MIT
// The compositing of the text layer and the graphics overlay into the window's picture.
#pragma once

#include <QImage>
#include <QRect>

namespace quorvel {

// The window's picture: text layer pixels, covered by every overlay pixel that is not black.
// Both images have the same size; out is resized to match. Only the pixels inside area are
// composited (all of them when area is empty or out had to be resized).
void CompositeLayers(const QImage& text, const QImage& overlay, QImage& out, QRect area = {});

}  // namespace quorvel
