// SPDX-License-Identifier: MIT
// The main and command windows on fakes, shown offscreen, for the window tests.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>
#include <memory>
#include <string>

#include "pipeline/receive_pipeline.h"
#include "render/cell_render.h"
#include "support/fakes.h"
#include "support/window_driver.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/layer_view.h"
#include "ui/speed_button.h"

namespace quorvel::test {

// Runs the event loop for ms milliseconds of real time.
inline void RunEvents(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

inline bool WaitExposed(QWidget* w) {
  const QDeadlineTimer deadline(5000);
  while (!(w->windowHandle() && w->windowHandle()->isExposed()) && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return w->windowHandle() && w->windowHandle()->isExposed();
}

// A pointer event at a point of the window, delivered to its platform window so that Qt
// routes it to the control under the pointer as it routes the real mouse.
inline void Pointer(QWidget* window, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::NoButton) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
  QMouseEvent event(type, QPointF(at), QPointF(window->mapToGlobal(at)), button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(window->windowHandle(), &event);
}

class UiTest : public ::testing::Test {
 protected:
  FakeClock Clock;
  FakeSound Sound;
  FakeSerial Serial;
  FakeTextFileFactory Files;
  FakeDialogs Dialogs;
  FakeClipboard Clipboard;
  TForm2 Form2;
  std::unique_ptr<TForm1> Form1;
  CellRenderer renderer_;

  // Handlers are called by hand; the timers run only once the event loop has looked at the
  // window (WindowDriver::Settle, or a loop that runs).
  void SetUp() override { Open(); }

  void Open() {
    Form1.reset();
    Form1 = std::make_unique<TForm1>(Form2, PlatformBundle{&Clock, &Sound, &Serial, &Files, &Dialogs, &Clipboard});
    Form1->show();
    ASSERT_TRUE(WaitExposed(Form1.get()));
  }

  TerminalState& St() { return Form1->State(); }
  // The text layer alone, rendered from the window's cells by a renderer of the test's own.
  const QImage& Rendered() { return renderer_.Render(St().Screen); }

  // Connects through the control panel's first button, as the user would.
  void GoOnline() {
    Dialogs.Answers.push_back(std::string("ttyS0:9600"));
    Win().ClickEntry(Entry::Connect);
    ASSERT_TRUE(St().Online);
  }

  // Received bytes, straight into the receive pipeline.
  void Feed(const std::string& bytes) {
    for (unsigned char b : bytes) FeedByte(Form1->State(), b);
  }

  std::string Row(int row) const { return Form1->State().Screen.RowText(row); }

  // The window as its user meets it.
  WindowDriver Win() const { return WindowDriver(*Form1); }

  // What the event loop does for the window once a key event has been handled: the write the
  // key asked for (nothing else that waits in the loop runs), and its look at the window.
  void AfterKeyEvent() { Win().AfterEvent(); }

  // Key press then release, as a keyboard gives them, each followed by the event loop's turn.
  void Type(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    Win().Type(key, mods, text);
  }
  void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {},
             bool autoRepeat = false) {
    Win().Press(key, mods, text, autoRepeat);
  }
  void Release(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    Win().Release(key, mods, text);
  }

  // Press and release at a point given in the window's coordinates.
  void Click(QPoint at, Qt::MouseButton button) { Win().Click(at, button); }
  void MoveTo(QPoint at) { Win().MoveTo(at); }
};

}  // namespace quorvel::test
