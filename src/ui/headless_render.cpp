// SPDX-License-Identifier: MIT
// RenderRecording: the pipeline, the renderer and the compositor of the window, with no window.
#include "ui/headless_render.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "engine/terminal_state.h"
#include "engine/text_screen.h"
#include "graphics/gfx_overlay.h"
#include "graphics/overlay_canvas.h"
#include "os/system_services.h"
#include "pipeline/receive_pipeline.h"
#include "render/cell_render.h"
#include "render/compositor.h"
#include "transfer/recording.h"

namespace quorvel {
namespace {

constexpr size_t RawChunk = 64 * 1024;
const uint32_t CursorRed = 0xFFFF0000u;

void Feed(TerminalState& st, const std::string& bytes) {
  for (char c : bytes) FeedByte(st, static_cast<uint8_t>(c));
}

// What feeding the input came to: the fault (naming the input), or empty; and whether the
// picture shows the input, all of it or the records before a fault in its format. An input that
// could not be opened or read, or that holds no record, gives no picture.
struct Fed {
  std::string Fault;
  bool Shown = false;
};

// Everything of the input up to the time asked for.
Fed FeedInput(TerminalState& st, const RenderRequest& request) {
  const std::string name = request.Input == "-" ? std::string("standard input") : request.Input;
  std::string why;
  std::unique_ptr<ByteSource> source = request.Input == "-" ? StandardInput() : OpenRegularFile(request.Input, why);
  if (!source) return {name + ": " + why, false};
  if (request.Raw) {
    std::string chunk(RawChunk, '\0');
    for (size_t count = 0;;) {
      if (!source->Read(chunk.data(), chunk.size(), count)) return {name + ": " + source->Error(), false};
      if (count == 0) return {{}, true};
      Feed(st, chunk.substr(0, count));
    }
  }
  RecordingReader reader(*source);
  Record record;
  std::optional<int64_t> first;
  // Past a few thousand years every record is in time; the bound keeps the conversion defined.
  const auto limit = request.AtSeconds
                         ? std::optional<int64_t>(static_cast<int64_t>(std::min(*request.AtSeconds, 1e11) * 1e6))
                         : std::nullopt;
  for (;;) {
    switch (reader.Next(record)) {
      case RecordingReader::Step::Fault: return {name + ": " + reader.Fault(), first && !reader.ReadFailed()};
      case RecordingReader::Step::End:
        if (!first) return {name + ": no records (an empty recording)", false};
        return {{}, true};
      case RecordingReader::Step::Record: break;
    }
    if (!first) first = record.Micros;
    if (limit && record.Micros - *first > *limit) return {{}, true};
    Feed(st, record.Bytes);
  }
}

// Standard output, or a file written whole beside its place and renamed into it, so that a
// picture that cannot be finished leaves what was there before.
std::string WritePng(const QByteArray& png, const std::string& path) {
  if (path == "-") {
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly) || out.write(png) != png.size() || !out.flush())
      return "standard output: " + out.errorString().toStdString();
    return {};
  }
  QSaveFile out(QFile::decodeName(QByteArray::fromStdString(path)));
  if (!out.open(QIODevice::WriteOnly) || out.write(png) != png.size() || !out.commit())
    return path + ": " + out.errorString().toStdString();
  return {};
}

QImage Picture(const RenderRequest& request, Fed& fed) {
  // The terminal as the window starts it (FormCreate): cleared layers, a red pen, no platform
  // beyond the screen (no sound, no port to answer, no command window).
  TerminalState st;
  st.Screen.SetFontPoints(request.FontPoints);
  OverlayCanvas canvas(st.Screen.PixelWidth(), st.Screen.PixelHeight());
  canvas.PenColor = 0xFF0000;
  st.GfxCanvas = &canvas;
  ClearBox(st, 1, 1, ScreenCols, ScreenRows);
  GfxClear(st, 0, 0, GfxWidth(st), GfxHeight(st));
  fed = FeedInput(st, request);

  CellRenderer renderer;
  QImage picture;
  CompositeLayers(renderer.Render(st.Screen), canvas.Bitmap(), picture);
  // The mark stays off the pending-wrap column, as the window's does.
  if (request.Cursor && st.CurCol >= 1 && st.CurCol <= ScreenCols && st.CurRow >= 1 && st.CurRow <= ScreenRows) {
    const int w = CellWidth(st), h = CellHeight(st);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) picture.setPixel((st.CurCol - 1) * w + x, (st.CurRow - 1) * h + y, CursorRed);
  }
  if (request.Scale > 1)
    picture = picture.scaled(picture.size() * request.Scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  return picture;
}

}  // namespace

QImage RenderPicture(const RenderRequest& request, std::string& fault) {
  Fed fed;
  QImage picture = Picture(request, fed);
  fault = fed.Fault;
  return picture;
}

int RenderRecording(const RenderRequest& request, std::string& message) {
  // No display and no X server: Qt's offscreen platform, chosen before the application exists.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt's notes about the session it finds (no runtime folder, no fonts) are not the user's
  // business here: what this command says is its one line.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  int argc = 1;
  char name[] = "quorvel";
  char* argv[] = {name, nullptr};
  std::unique_ptr<QGuiApplication> app;
  if (QCoreApplication::instance() == nullptr) app = std::make_unique<QGuiApplication>(argc, argv);

  if (request.Output != "-") {
    const std::string refused = ReplaceFault(request.Output, request.Input);
    if (!refused.empty()) {
      message = request.Output + ": " + refused;
      return 1;
    }
  }
  Fed fed;
  const QImage picture = Picture(request, fed);
  message = fed.Fault;
  if (!fed.Shown) return 1;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!picture.save(&buffer, "PNG")) {
    message = "the picture could not be encoded as PNG";
    return 1;
  }
  const std::string written = WritePng(png, request.Output);
  if (!written.empty()) message = message.empty() ? written : message + "; " + written;
  return message.empty() ? 0 : 1;
}

}  // namespace quorvel
