// SPDX-License-Identifier: MIT
// The main window as its user meets it, for the window tests: keys typed, the panel's entries
// clicked, the pointer moved and pressed, the timers' ticks; the screen's rows, the status
// fields and the states of the controls read back. Tests speak to the window through this and
// name none of its widgets, so that what the window keeps inside can move without them.
#pragma once

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFrame>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <string>

#include "ui/Unit1.h"
#include "ui/hex_view.h"
#include "ui/key_map.h"
#include "ui/layer_view.h"
#include "ui/line_tools.h"
#include "ui/settings_window.h"
#include "ui/speed_button.h"
#include "ui/text_view.h"
#include "ui/text_view_find.h"

namespace quorvel::test {

// The panel's six entries, in their order on it.
enum class Entry { Connect, Log, TextView, Paste, LoadFile, CommandWindow };
// The status line's fields, from the left: Label1 .. Label10.
enum class Field { LastChar, Row, Col, LastKey, SinceData, SinceKey, Online, Logging, ToGo, Pointer };
// The notes that take a place on the status line beside its fields.
enum class Note { Connecting, Record, Replay, PortLost };
// The window's four timers: the blink, the status refresh, the receive pump, the upload pacer.
enum class Timer { Blink, Status, Pump, Pacer };
// The window's parts the user sees, for their places, sizes, colours and order: the text view,
// the text layer, the overlay's place above it, the cursor mark, the control panel and the
// panel's line of hints.
enum class Part { TextView, TextLayer, Overlay, Mark, Panel, Notice };

class WindowDriver {
 public:
  explicit WindowDriver(TForm1& form) : form_(form) {}

  // The event loop's look at the window before it waits, as after every event.
  static void Settle() { emit QAbstractEventDispatcher::instance()->aboutToBlock(); }

  // ---- keys: press then release, each handled as the event loop hands it over ----
  void Type(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    Press(key, mods, text);
    Release(key, mods, text);
  }
  void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {},
             bool autoRepeat = false) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text, autoRepeat);
    QApplication::sendEvent(Focused(), &press);
    AfterEvent();
  }
  void Release(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(Focused(), &release);
    AfterEvent();
  }
  // What the event loop does once a key event has been handled: the write the key asked for
  // (nothing else that waits in the loop runs), then its look.
  void AfterEvent() {
    QCoreApplication::sendPostedEvents(&form_, QEvent::MetaCall);
    Settle();
  }

  // ---- the pointer, at points in the window's coordinates, routed as the real mouse is ----
  void Pointer(QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::NoButton) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent event(type, QPointF(at), QPointF(form_.mapToGlobal(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(form_.windowHandle(), &event);
    Settle();
  }
  void Click(QPoint at, Qt::MouseButton button) {
    Pointer(QEvent::MouseButtonPress, at, button);
    Pointer(QEvent::MouseButtonRelease, at, button);
  }
  void MoveTo(QPoint at) { Pointer(QEvent::MouseMove, at); }

  // ---- the control panel and the text view ----
  // A right press on the window (the handler's own entry, wherever the pointer is).
  void OpenPanel() {
    form_.FormMouseDown(Qt::RightButton);
    Settle();
  }
  bool PanelShown() const { return form_.PanelOpen(); }
  QPoint PanelPlace() const { return Panel()->pos(); }
  // The entry's button clicked, as the user clicks it (the panel need not be open).
  void ClickEntry(Entry e) {
    Button(e)->click();
    Settle();
  }
  std::string EntryCaption(Entry e) const { return Button(e)->Caption(); }
  // The caption as the button shows it (CR made a line break).
  QString EntryText(Entry e) const { return Button(e)->text(); }
  // Where the entry's button is, in the window's coordinates.
  // The button itself, for a press the platform's way.
  SpeedButton* EntryButton(Entry e) const { return Button(e); }
  QRect EntryPlace(Entry e) const { return Button(e)->geometry().translated(Panel()->pos()); }
  bool TextViewShown() const { return form_.TextViewOpen(); }
  bool TextViewFocused() const { return form_.Memo1->hasFocus(); }
  QString TextViewText() const { return form_.Memo1->Text(); }
  bool TextViewEnabled() const { return form_.Memo1->isEnabled(); }
  QRect TextViewPlace() const { return form_.Memo1->geometry(); }

  // ---- the screen ----
  std::string Row(int row) const { return form_.State().Screen.RowText(row); }
  // The picture the text layer's place shows (the layers composited, or the history's rows).
  const QImage& Shown() const { return form_.Image1->Shown(); }
  const QImage& Composite() const { return form_.Image1->Composite(); }
  QRect ScreenPlace() const { return form_.Image1->geometry(); }
  int RenderCount() const { return form_.Image1->RenderCount(); }
  void RenderNow() { form_.Image1->RenderNow(); }
  bool ScreenChanged() const { return form_.Image1->HasChanges(); }
  // The cursor mark: where it stands, whether it is hidden.
  QPoint MarkAt() const { return form_.Cursor->pos(); }
  bool MarkHidden() const { return form_.Cursor->isHidden(); }
  bool MarkShown() const { return form_.Cursor->isVisible(); }
  // Lit, or out for the blink's dark phase.
  bool MarkLit() const { return form_.Cursor->Lit(); }
  // How far back the wheel's view is, or nothing while it shows the live screen.
  QString ScrollMarker() const { return form_.ScrollMarker->isHidden() ? QString() : form_.ScrollMarker->text(); }
  // The key map (Alt+H): its window, the text it shows and the control that shows it.
  QWidget* KeyMapWindow() const { return form_.KeyMap; }
  QString KeyMapText() const { return form_.KeyMap->Text->toPlainText(); }
  QWidget* KeyMapControl() const { return form_.KeyMap->Text; }
  // The settings window (Alt+S), once it has been opened.
  SettingsWindow* SettingsWindowShown() const { return form_.SettingsForm; }
  // The text view and its find bar, features of their own with their own interfaces.
  TextView* TextViewControl() const { return form_.Memo1; }
  FindBar* TextViewFindBar() const { return form_.TextViewFind; }

  // The tooltip that the pointer resting at a point of the window brings up, empty when none.
  QString HoverTip(QPoint at) {
    // The tip of a point before goes first, at once (Qt's own hiding fades it out in a while).
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->inherits("QTipLabel")) w->hide();
    QHelpEvent help(QEvent::ToolTip, at, form_.mapToGlobal(at));
    QWidget* under = form_.childAt(at);
    QApplication::sendEvent(under != nullptr ? under : &form_, &help);
    QCoreApplication::processEvents();
    Settle();
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  }
  // The screen's row 1..24, as a point within it.
  QPoint RowPoint(int row) const {
    const QRect place = ScreenPlace();
    return QPoint(place.left() + place.width() / 2, place.top() + (row - 1) * place.height() / 24 + 2);
  }

  // ---- the hex view (Alt+V), once it has been opened ----
  bool HexViewShown() const { return form_.HexForm != nullptr && form_.HexForm->isVisible(); }
  // Its lines as shown, after the refresh its timer would give.
  QStringList HexViewLines() const {
    form_.HexForm->Refresh();
    QStringList lines;
    for (int i = 0; i < form_.HexForm->List()->LineCount(); ++i) lines << form_.HexForm->List()->Text(i);
    return lines;
  }
  int HexViewCurrentLine() const { return form_.HexForm->List()->Current(); }
  // Text typed into its find field, then Enter; the note it shows after.
  QString HexViewFind(const QString& text) {
    form_.HexForm->FindText()->setText(text);
    form_.HexForm->FindButton()->click();
    Settle();
    return form_.HexForm->Note()->text();
  }
  void HexViewCopy() {
    form_.HexForm->CopyButton()->click();
    Settle();
  }
  void HexViewKey(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(form_.HexForm->List(), &press);
    Settle();
  }
  // ---- the window's parts, for the figures of the layout ----
  QWidget* PartOf(Part p) const {
    QWidget* const parts[] = {form_.Memo1, form_.Image1, form_.Image2, form_.Cursor, form_.Panel1, form_.NoticeLabel};
    return parts[static_cast<int>(p)];
  }
  QRect PartPlace(Part p) const { return PartOf(p)->geometry(); }
  bool PartHidden(Part p) const { return PartOf(p)->isHidden(); }
  // The mark's own text, under its red block.
  QString MarkText() const { return form_.Cursor->text(); }
  // A status field's control, for what the line's places say of it (its font, its neighbours).
  QLabel* StatusField(Field f) const { return Label(f); }

  // ---- the status line ----
  std::string Status(Field f) const { return Label(f)->text().toStdString(); }
  bool StatusShown(Field f) const { return Label(f)->isVisible(); }
  bool StatusHidden(Field f) const { return Label(f)->isHidden(); }
  QPoint StatusPlace(Field f) const { return Label(f)->pos(); }
  QRect StatusArea(Field f) const { return Label(f)->geometry(); }
  // The width its font gives a text.
  int StatusTextWidth(Field f, const QString& text) const { return Label(f)->fontMetrics().horizontalAdvance(text); }
  QColor StatusColour(Field f) const { return Label(f)->palette().color(QPalette::Window); }
  std::string NoteText(Note n) const { return NoteLabel(n)->text().toStdString(); }
  std::string NoteTip(Note n) const { return NoteLabel(n)->toolTip().toStdString(); }
  bool NoteShown(Note n) const { return NoteLabel(n)->isVisible(); }
  bool NoteHidden(Note n) const { return NoteLabel(n)->isHidden(); }
  QRect NotePlace(Note n) const { return NoteLabel(n)->geometry(); }
  QFont NoteFont(Note n) const { return NoteLabel(n)->font(); }
  QColor NoteColour(Note n) const { return NoteLabel(n)->palette().color(QPalette::Window); }

  // ---- the modem lines' marks, and the raw send's steps ----
  bool LineMarksShown() const { return form_.Lines().Marks->isVisible(); }
  // What the marks say (their tip): "CTS on, DSR off, ..." or that the port cannot tell.
  std::string LineMarksText() const { return form_.Lines().Marks->Text(); }
  QRect LineMarksPlace() const { return form_.Lines().Marks->geometry(); }
  // The raw send's timer fires, as the event loop gives it; whether it runs.
  void TickRawSend() {
    QTimer* t = form_.Lines().RawTimer;
    if (t->isActive()) {
      t->stop();
      emit t->timeout({});
    }
    Settle();
  }
  bool RawSendRuns() const {
    Settle();
    return form_.Lines().RawTimer->isActive();
  }

  // ---- the timers: a tick as the timer gives it, then the loop's look; whether one runs ----
  void Tick(Timer t) {
    switch (t) {
      case Timer::Blink: form_.Timer1Timer(); break;
      case Timer::Status: form_.Timer2Timer(); break;
      case Timer::Pump: form_.Timer3Timer(); break;
      case Timer::Pacer: form_.Timer4Timer(); break;
    }
    Settle();
  }
  // As the timer stands once the event loop has looked at the window after the last event.
  bool Runs(Timer t) const {
    Settle();
    return Of(t)->isActive();
  }
  int Interval(Timer t) const {
    Settle();
    return Of(t)->interval();
  }
  QTimer* TimerOf(Timer t) const { return Of(t); }

 private:
  QWidget* Focused() const {
    return form_.TextViewOpen() ? static_cast<QWidget*>(form_.Memo1) : static_cast<QWidget*>(&form_);
  }
  QWidget* Panel() const { return form_.Panel1; }
  SpeedButton* Button(Entry e) const {
    SpeedButton* const buttons[] = {form_.SpeedButton1, form_.SpeedButton2, form_.SpeedButton3,
                                    form_.SpeedButton4, form_.SpeedButton5, form_.SpeedButton6};
    return buttons[static_cast<int>(e)];
  }
  QLabel* Label(Field f) const {
    QLabel* const labels[] = {form_.Label1, form_.Label2, form_.Label3, form_.Label4, form_.Label5,
                              form_.Label6, form_.Label7, form_.Label8, form_.Label9, form_.Label10};
    return labels[static_cast<int>(f)];
  }
  QLabel* NoteLabel(Note n) const {
    QLabel* const notes[] = {form_.ConnectLabel, form_.RecordLabel, form_.ReplayLabel, form_.PortNote};
    return notes[static_cast<int>(n)];
  }
  QTimer* Of(Timer t) const {
    QTimer* const timers[] = {form_.Timer1, form_.Timer2, form_.Timer3, form_.Timer4};
    return timers[static_cast<int>(t)];
  }

  TForm1& form_;
};

}  // namespace quorvel::test
