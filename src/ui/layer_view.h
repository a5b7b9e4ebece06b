// SPDX-License-Identifier: MIT
// Image1: shows the text layer with the graphics overlay composited over it, rendered at most
// once per display frame and only when either surface has changed.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "render/cell_render.h"

namespace quorvel {

class CellStore;
class OverlayCanvas;

// Scales the part `area` of src onto dst by nearest pixel: every device pixel takes the source
// pixel under its centre, so a picture of cell pixels stays sharp at any ratio and covers dst
// whole. Both images are 32-bit; dst keeps its size.
void ScaleNearest(const QImage& src, QRect area, QImage& dst);

class LayerView final : public QWidget {
 public:
  LayerView(QWidget* parent, CellStore& text, OverlayCanvas& overlay);

  // Asks for a paint if a surface changed; several requests within a frame cost one render.
  // After a quiet frame the paint is asked for at once, and so is every one while an echo is
  // awaited.
  void RequestFrame();
  // A key went to the peer: what arrives in the next moments is drawn at once, unpaced, so that
  // the peer's echo never waits behind a frame of whatever else it is sending.
  void AwaitEcho();
  // Runs as each new frame is asked for, so that what lies over the picture (the cursor mark)
  // moves in the same paint as the text under it.
  std::function<void()> OnFrame;
  bool HasChanges() const;
  // How long the next read step may feed the surfaces (at most `most` ms): until the next frame
  // is due, so that a flood is drawn at the display's rate, and briefly while an echo is awaited,
  // so that it is drawn as it comes rather than after a whole step of the flood before it.
  int StepBudgetMs(int most) const;
  int RenderCount() const { return renders_; }
  // The picture last shown (text layer covered by the non-black overlay pixels).
  const QImage& Composite() const { return composite_; }
  // Renders now if anything changed, whatever the frame pacing says (tests and grabs).
  void RenderNow();
  // A whole frame now, what lies over the picture placed with it, whatever the pacing says: for
  // a change that remakes the whole picture at once (a new cell size).
  void FrameNow();
  // Shows another picture of the text layer's size instead of the layers (the view scrolled back
  // into the history), or the layers again (null). Called again whenever that picture changes.
  void ShowBack(const QImage* picture);
  // The picture on the display: the layers, or the one ShowBack gave.
  const QImage& Shown() const { return back_ ? *back_ : composite_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // A new picture: the part that differs from the last one, and the rows of it that are the last
  // picture's moved (Moved.Source empty: none); Changed does not cover what only moved.
  struct Frame {
    QRegion Changed;
    CellRenderer::Move Moved;
  };
  int FrameMs() const;
  bool EchoAwaited() const;
  void IssueFrame();
  Frame Render();
  // Puts a new picture on the display: what moved is moved there too, where the window allows it,
  // and only the rest is painted and sent.
  void Show(const Frame& frame, bool placeOver);
  bool MoveOnDisplay(const CellRenderer::Move& moved, QRegion& paint);
  void MoveScaled(const CellRenderer::Move& moved);
  void NoteOverlayRows();

  CellStore& text_;
  CellRenderer renderer_;
  OverlayCanvas& overlay_;
  QImage composite_;
  QImage scaled_;       // the picture shown at the device's pixels, for a ratio other than one
  QRegion unscaled_;    // what the renders changed since scaled_ was brought up to date
  int scaledFrom_ = 0;  // which picture scaled_ shows: 0 the layers, -1 - backShown_ the history
  const QImage* back_ = nullptr;
  int backShown_ = 0;  // counts ShowBack calls, so the scaled copy follows the picture
  uint64_t renderedGeneration_ = ~uint64_t{0};
  std::vector<bool> overlayRowUsed_;  // by pixel row: the overlay has a non-black pixel there
  QRegion unpainted_;                 // asked to be painted, not painted yet
  QRect shownMove_;                   // the rows the last move moved on the display
  int renders_ = 0;
  QElapsedTimer sinceRender_;
  QElapsedTimer sinceKey_;
  QTimer frameTimer_;
};

}  // namespace quorvel
