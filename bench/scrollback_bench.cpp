// SPDX-License-Identifier: MIT
// Scrollback: one wheel step through a full 10,000-row history, from the wheel event to the
// picture painted (against one frame, 16.7 ms at 60 Hz); and opening the text view on it.
#include <benchmark/benchmark.h>

#include <QWheelEvent>
#include <memory>
#include <string>

#include "bench_main.h"
#include "pipeline/receive_pipeline.h"
#include "support/fakes.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/layer_view.h"
#include "ui/text_view.h"

namespace {

using namespace quorvel;

// The real window on the tests' doubles, its history full of coloured lines of 80 characters.
struct Window {
  test::FakeClock Clock;
  test::FakeSound Sound;
  test::FakeSerial Serial;
  test::FakeTextFileFactory Files;
  test::FakeDialogs Dialogs;
  test::FakeClipboard Clipboard;
  TForm2 Form2;
  std::unique_ptr<TForm1> Form1;

  explicit Window(int points, int rows = ScrollHistory::DefaultLimit) {
    Form1 = std::make_unique<TForm1>(Form2, PlatformBundle{&Clock, &Sound, &Serial, &Files, &Dialogs, &Clipboard});
    Form1->SetFontPoints(points);
    Form1->Relayout();
    Form1->SetHistoryLimit(rows);
    Form1->show();
    for (int i = 0; Form1->History().Size() < rows || i < rows + 24; ++i) {
      std::string line = "\x1b[3" + std::to_string(i % 8) + "m" + std::to_string(i) + " ";
      while (line.size() < 85) line += static_cast<char>('a' + line.size() % 26);
      for (unsigned char b : line + "\r\n") FeedByte(Form1->State(), b);
    }
    Form1->Image1->RenderNow();
    QCoreApplication::processEvents();
  }

  void Wheel(int angle, Qt::KeyboardModifiers mods) {
    const QPoint at = Form1->Image1->geometry().center();
    QWheelEvent event(QPointF(at), QPointF(Form1->mapToGlobal(at)), {}, QPoint(0, angle), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(Form1.get(), &event);
  }
};

// Notch after notch back to the oldest row (a page at a time with Shift), then back to the live
// screen at once, each step painted before the next.
void BM_WheelStepThroughFullHistory(benchmark::State& state) {
  Window w(static_cast<int>(state.range(0)));
  const Qt::KeyboardModifiers mods = state.range(1) ? Qt::ShiftModifier : Qt::NoModifier;
  int64_t steps = 0;
  for (auto _ : state) {
    const bool atOldest = w.Form1->BackView().RowsBack() >= w.Form1->History().Size();
    w.Wheel(atOldest ? -120 * ScrollHistory::DefaultLimit : 120, mods);
    w.Form1->Image1->repaint();
    ++steps;
  }
  if (w.Form1->History().Size() != ScrollHistory::DefaultLimit) state.SkipWithError("the history is not full");
  state.counters["steps"] = static_cast<double>(steps);
}
BENCHMARK(BM_WheelStepThroughFullHistory)
    ->ArgsProduct({{9, 14}, {0, 1}})
    ->ArgNames({"points", "shift"})
    ->Unit(benchmark::kMicrosecond);

// The text view opened over a full history of 1,000 to 100,000 rows, up to its first picture:
// the screen's rows alone, and with the history shown at once (Ctrl+H in the view).
void BM_TextViewOpenOnFullHistory(benchmark::State& state) {
  Window w(9, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    w.Form1->SpeedButton3Click();
    if (state.range(1)) w.Form1->Memo1->SetWithHistory(true);
    w.Form1->Memo1->viewport()->repaint();
    state.PauseTiming();
    w.Form1->CloseTextView();
    state.ResumeTiming();
  }
  if (w.Form1->History().Size() != state.range(0)) state.SkipWithError("the history is not full");
}
BENCHMARK(BM_TextViewOpenOnFullHistory)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->ArgNames({"rows", "history"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Ctrl+F for a text that is nowhere: every row of the history and the screen searched once.
void BM_TextViewFindNowhere(benchmark::State& state) {
  Window w(9, static_cast<int>(state.range(0)));
  w.Form1->SpeedButton3Click();
  for (auto _ : state)
    if (w.Form1->Memo1->Find(QStringLiteral("nowhere"), false, false)) state.SkipWithError("found");
  w.Form1->CloseTextView();
}
BENCHMARK(BM_TextViewFindNowhere)->Arg(1000)->Arg(10000)->Arg(100000)->ArgName("rows")->Unit(benchmark::kMillisecond);

}  // namespace

QUORVEL_BENCHMARK_MAIN()
