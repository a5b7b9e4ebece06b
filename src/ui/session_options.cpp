// SPDX-License-Identifier: MIT
// The session options of the command line, and what they start.
#include "ui/session_options.h"

#include <QFile>
#include <cmath>
#include <cstdio>

#include "os/system_services.h"
#include "transfer/recording.h"
#include "ui/Unit1.h"

namespace quorvel {
namespace {

// Declares the command-line options for recording, replay and windowless rendering, checks how
// they combine, and carries them out. AddSessionOptions must register them before the command line
// is parsed; ReadSessionOptions then turns the parsed values into a SessionOptions, or into an
// error text that is empty on success. With that filled in, RunWithoutWindow either finishes the
// job and gives an exit status, or gives none, and StartSession then starts the recording or
// replay on the form.
constexpr int MaxScale = 8;

const QCommandLineOption RecordOption(QStringLiteral("record"),
                                      QStringLiteral("Record everything received from the port, with its timing, "
                                                     "in the ttyrec format (Alt+R starts and stops it too)."),
                                      QStringLiteral("FILE"));
const QCommandLineOption ReplayOption(QStringLiteral("replay"),
                                      QStringLiteral("Play a recording into the window as it was received; the "
                                                     "port stays closed, Space pauses."),
                                      QStringLiteral("FILE"));
const QCommandLineOption SpeedOption(QStringLiteral("speed"),
                                     QStringLiteral("The replay's pace: 2 plays twice as fast, 0 all at once "
                                                    "(default 1)."),
                                     QStringLiteral("X"));
const QCommandLineOption RenderOption(QStringLiteral("render"),
                                      QStringLiteral("Without a window or display: feed a recording (or, with --raw, "
                                                     "received bytes; - for standard input) through the terminal "
                                                     "and write the screen with its graphics as PNG."),
                                      QStringLiteral("FILE"));
// The long name stays last: ReadSessionOptions builds its error text from names().back(), so a
// misplaced -o is reported as "--output goes with --render".
const QCommandLineOption OutputOption({QStringLiteral("o"), QStringLiteral("output")},
                                      QStringLiteral("The PNG file --render writes (- for standard output)."),
                                      QStringLiteral("OUT.png"));
const QCommandLineOption AtOption(QStringLiteral("at"),
                                  QStringLiteral("Render the screen as it was this many seconds after the "
                                                 "recording's first record (default: its end)."),
                                  QStringLiteral("SECONDS"));
const QCommandLineOption ScaleOption(QStringLiteral("scale"),
                                     QStringLiteral("Render each pixel as N x N, as a display of that pixel ratio "
                                                    "shows it (1 to 8, default 1)."),
                                     QStringLiteral("N"));
const QCommandLineOption CursorOption(QStringLiteral("cursor"),
                                      QStringLiteral("Render the cursor mark on the cursor's cell."));
const QCommandLineOption RawOption(QStringLiteral("raw"),
                                   QStringLiteral("The --render input is the received bytes themselves, not a "
                                                  "recording."));
const QCommandLineOption FontSizeOption(QStringLiteral("font-size"),
                                        QStringLiteral("Render with the cells of this font size in points, as "
                                                       "Alt+1, Alt+2, Alt+3 set it (9, 12 or 14; default 9)."),
                                        QStringLiteral("POINTS"));

// Converts to the bytes the file system uses for names, so the result can go to byte-string file
// calls and into the stderr messages.
std::string Path(const QString& value) { return QFile::encodeName(value).toStdString(); }

std::optional<double> NonNegative(const QString& text) {
  bool ok = false;
  const double v = text.toDouble(&ok);
  if (!ok || !std::isfinite(v) || v < 0) return std::nullopt;
  return v;
}

// Fills r field by field and returns at the first error, so r may be half filled when the returned
// text is not empty.
std::string ReadRenderOptions(const QCommandLineParser& parser, RenderRequest& r) {
  if (!parser.isSet(OutputOption)) return "--render needs -o OUT.png";
  r.Input = Path(parser.value(RenderOption));
  r.Output = Path(parser.value(OutputOption));
  r.Raw = parser.isSet(RawOption);
  r.Cursor = parser.isSet(CursorOption);
  if (parser.isSet(AtOption)) {
    // Checked before the number is read, so --raw with --at is refused whatever value --at has.
    if (r.Raw) return "--at needs a recording's times; raw bytes have none";
    r.AtSeconds = NonNegative(parser.value(AtOption));
    if (!r.AtSeconds) return "--at takes a number of seconds, 0 or more";
  }
  if (parser.isSet(ScaleOption)) {
    bool ok = false;
    r.Scale = parser.value(ScaleOption).toInt(&ok);
    // toInt refuses "2.5" as well as "x", so ok has to be tested along with the range.
    if (!ok || r.Scale < 1 || r.Scale > MaxScale) return "--scale takes a whole number from 1 to 8";
  }
  if (parser.isSet(FontSizeOption)) {
    const QString points = parser.value(FontSizeOption);
    // The text itself is compared, not its value: "09" or "9.0" is refused, and the toInt below
    // cannot fail.
    if (points != "9" && points != "12" && points != "14") return "--font-size takes 9, 12 or 14";
    r.FontPoints = points.toInt();
  }
  return {};
}

}  // namespace

void AddSessionOptions(QCommandLineParser& parser) {
  for (const QCommandLineOption* o : {&RecordOption, &ReplayOption, &SpeedOption, &RenderOption, &OutputOption,
                                      &AtOption, &ScaleOption, &CursorOption, &RawOption, &FontSizeOption})
    parser.addOption(*o);
}

// Returns the first conflict or bad value found, or an empty string when the options can be used.
// The checks on combinations come before the values they concern, and options may already be
// partly changed when an error is returned.
std::string ReadSessionOptions(const QCommandLineParser& parser, bool portGiven, SessionOptions& options) {
  const bool render = parser.isSet(RenderOption), replay = parser.isSet(ReplayOption);
  // Without --render, each option that only shapes a rendering is an error rather than being
  // silently ignored; with several set, the first in this list is named.
  if (!render)
    for (const QCommandLineOption* o :
         {&OutputOption, &AtOption, &ScaleOption, &CursorOption, &RawOption, &FontSizeOption})
      if (parser.isSet(*o)) return "--" + o->names().back().toStdString() + " goes with --render";
  if (parser.isSet(SpeedOption) && !replay) return "--speed goes with --replay";
  if (render) {
    if (portGiven || replay || parser.isSet(RecordOption))
      return "--render runs without a window: no PORT, --record or --replay with it";
    // An engaged Render is what RunWithoutWindow tests to choose rendering. It is set before the
    // details are read, so it stays engaged even if they turn out wrong.
    options.Render.emplace();
    return ReadRenderOptions(parser, *options.Render);
  }
  if (replay) {
    if (portGiven || parser.isSet(RecordOption)) return "--replay keeps the port closed: no PORT or --record with it";
    options.ReplayPath = Path(parser.value(ReplayOption));
    if (parser.isSet(SpeedOption)) {
      const std::optional<double> speed = NonNegative(parser.value(SpeedOption));
      if (!speed) return "--speed takes a number, 0 or more";
      // Without --speed, the value already in options stays.
      options.Speed = *speed;
    }
  }
  // Render and replay have both refused --record by now, so ReadSessionOptions never sets a
  // RecordPath together with either of them.
  if (parser.isSet(RecordOption)) options.RecordPath = Path(parser.value(RecordOption));
  return {};
}

// A value is the exit status of a program that is done; nullopt means the window should open.
std::optional<int> RunWithoutWindow(const SessionOptions& options) {
  std::string message;
  if (options.Render) {
    const int status = RenderRecording(*options.Render, message);
    // The message is printed whatever the status is; the status alone decides the exit code.
    if (!message.empty()) std::fprintf(stderr, "quorvel: %s\n", message.c_str());
    return status;
  }
  if (!options.ReplayPath.empty()) {
    // Refused before a window opens: a file that cannot be played at all.
    std::unique_ptr<ByteSource> source = OpenRegularFile(options.ReplayPath, message);
    Record first;
    if (source) {
      RecordingReader reader(*source);
      const RecordingReader::Step step = reader.Next(first);
      // Only the first record is read. One good record lets the window open, so a fault further
      // into the file is not noticed here; a fault or an immediate end leaves its reason in
      // message for the line printed below.
      if (step == RecordingReader::Step::Fault) message = reader.Fault();
      if (step == RecordingReader::Step::End) message = "no records (an empty recording)";
      if (step == RecordingReader::Step::Record) return std::nullopt;
    }
    std::fprintf(stderr, "quorvel: %s: %s\n", options.ReplayPath.c_str(), message.c_str());
    return 1;
  }
  return std::nullopt;
}

// False means a start failed and its reason is already on stderr. With options from
// ReadSessionOptions, at most one of the two branches runs.
bool StartSession(TForm1& form, const SessionOptions& options) {
  if (!options.RecordPath.empty()) {
    const std::string why = form.StartRecording(options.RecordPath);
    if (!why.empty()) {
      std::fprintf(stderr, "quorvel: %s: %s\n", options.RecordPath.c_str(), why.c_str());
      return false;
    }
  }
  if (!options.ReplayPath.empty()) {
    // The replay is given the path again, not the source that RunWithoutWindow read from, so it
    // can still fail here after that check passed.
    const std::string why = form.StartReplay(options.ReplayPath, options.Speed);
    if (!why.empty()) {
      std::fprintf(stderr, "quorvel: %s: %s\n", options.ReplayPath.c_str(), why.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace quorvel
