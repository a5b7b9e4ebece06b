// SPDX-License-Identifier: MIT
// The --render command: a recording (or raw received bytes) fed through the receive pipeline with
// no window and no display, and the picture the window would show written as PNG.
#pragma once

#include <QImage>
#include <optional>
#include <string>

#include "surface/cell_store.h"

namespace quorvel {

struct RenderRequest {
  std::string Input;                // a file, or "-" for standard input
  std::string Output;               // the PNG file, or "-" for standard output
  bool Raw = false;                 // the input is the received bytes themselves, not a ttyrec recording
  std::optional<double> AtSeconds;  // only what had arrived this long after the first record
  int Scale = 1;                    // each pixel a square of Scale x Scale, as on a display of that ratio
  bool Cursor = false;              // the cursor mark on the cursor's cell, as the window shows it
  int FontPoints = StartFontPoints;
};

// Exit status: 0 when the picture was written; 1, with the one-line reason in message, when the
// input is malformed (the records before the fault are still rendered and written), when it
// cannot be opened or read or holds no record, when the output is the input or no regular file,
// or when the picture cannot be written: in these last cases whatever the output held stays. Needs no application
// object: it makes its own, on Qt's offscreen platform.
int RenderRecording(const RenderRequest& request, std::string& message);

// The picture of the input as the window would show it, in a GUI application that exists.
QImage RenderPicture(const RenderRequest& request, std::string& fault);

}  // namespace quorvel
