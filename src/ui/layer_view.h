// Image1: shows the text layer with the graphics overlay composited over it, rendered at most
// once per display frame and only when either surface has changed.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "render/cell_render.h"

namespace quorvel {

class CellStore;
class OverlayCanvas;

// The whole factor a picture is shown at on a device of pixel ratio dpr with the given size.
int WholeScale(double dpr, QSize device, QSize picture);

class LayerView final : public QWidget {
 public:
  LayerView(QWidget* parent, CellStore& text, OverlayCanvas& overlay);

  // Asks for a paint if a surface changed; several requests within a frame cost one render.
  // After a quiet frame the paint is asked for at once.
  void RequestFrame();
  // Runs as each new frame is asked for, so that what lies over the picture (the cursor mark)
  // moves in the same paint as the text under it.
  std::function<void()> OnFrame;
  bool HasChanges() const;
  int RenderCount() const { return renders_; }
  // The picture last shown (text layer covered by the non-black overlay pixels).
  const QImage& Composite() const { return composite_; }
  // Renders now if anything changed, whatever the frame pacing says (tests and grabs).
  void RenderNow();
  // Shows another picture of the text layer's size instead of the layers (the view scrolled back
  // into the history), or the layers again (null). Called again whenever that picture changes.
  void ShowBack(const QImage* picture);
  // The picture on the display: the layers, or the one ShowBack gave.
  const QImage& Shown() const { return back_ ? *back_ : composite_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int FrameMs() const;
  void IssueFrame();
  // Makes the new picture; returns the part that may differ from the last one.
  QRect Render();

  CellStore& text_;
  CellRenderer renderer_;
  OverlayCanvas& overlay_;
  QImage composite_;
  QImage scaled_;  // composite_ blown up by a whole factor, for a device-pixel ratio above one
  int scaledRender_ = -1;
  const QImage* back_ = nullptr;
  int backShown_ = 0;  // counts ShowBack calls, so the blown-up copy follows the picture
  uint64_t renderedGeneration_ = ~uint64_t{0};
  int renders_ = 0;
  QElapsedTimer sinceRender_;
  QTimer frameTimer_;
};

}  // namespace quorvel
