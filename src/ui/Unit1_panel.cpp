// SPDX-License-Identifier: MIT
// TForm1's control panel and text view, and the routing of presses and moves over the controls.
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

#include "serial/serial_port.h"
#include "transfer/log_file.h"
#include "transfer/upload.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/key_translate.h"
#include "ui/layer_view.h"
#include "ui/speed_button.h"
#include "ui/text_view.h"
#include "ui/text_view_find.h"

namespace quorvel {

bool TForm1::PanelOpen() const { return !Panel1->isHidden(); }
bool TForm1::TextViewOpen() const { return !Memo1->isHidden(); }

namespace {

std::string LogCaption(const TerminalState& st) { return st.Logging ? "STOP\rlogging" : "LOG\rto file"; }

}  // namespace

std::string TForm1::CommandWindowCaption() const {
  return Form2.isVisible() ? "hide command\rwindow" : "show command\rwindow";
}

void TForm1::SetPanelCaptions() {
  SpeedButton1->SetCaption(connection_->ButtonCaption());
  SpeedButton2->SetCaption(LogCaption(st_));
  SpeedButton3->SetCaption("show as text\rwindow");
  SpeedButton4->SetCaption("paste from\rclipboard");
  SpeedButton5->SetCaption("load from\rtext file");
  SpeedButton6->SetCaption(CommandWindowCaption());
}

void TForm1::FormMouseDown(Qt::MouseButton button) {
  if (button != Qt::RightButton) return;
  SetPanelCaptions();
  Panel1->show();
}

void TForm1::mousePressEvent(QMouseEvent* event) {
  FormMouseDown(event->button());
  event->accept();
}

void TForm1::ClosePanel() {
  Panel1->hide();
  setFocus();
}

void TForm1::SpeedButton1Click() {
  connection_->ConnectOrDisconnect();
  ClosePanel();
}

void TForm1::SpeedButton2Click() {
  ToggleLog(st_);
  SpeedButton2->SetCaption(LogCaption(st_));
  ClosePanel();
}

// The screen's 24 rows; the history above them only when the user asks for it in the view.
void TForm1::SpeedButton3Click() {
  Memo1->Open(st_.Screen, &history_);
  Panel1->hide();
  Memo1->setEnabled(true);
  Memo1->show();
  Memo1->raise();
  Memo1->setFocus();
}

void TForm1::CloseTextView() {
  TextViewFind->hide();
  Memo1->Clear();
  Memo1->setEnabled(false);
  Memo1->hide();
  Memo1->lower();
  setFocus();
}

void TForm1::SpeedButton4Click() {
  if (UploadClipboard(st_)) ClosePanel();
}

void TForm1::SpeedButton5Click() {
  if (UploadFile(st_)) ClosePanel();
}

void TForm1::SpeedButton6Click() {
  if (!Form2.isVisible()) Form2.PlaceBeside(*this);
  Form2.setVisible(!Form2.isVisible());
  SpeedButton6->SetCaption(CommandWindowCaption());
  ClosePanel();
}

// Key preview for the text view, and the mouse rules of the controls: moves over the wired
// controls report the pointer in window coordinates; presses on a label, the cursor mark, the
// panel or the text view stay there and never open the panel.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget) return false;
  QWidget* sender = widget == Memo1->viewport() ? Memo1 : widget;
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      // Ctrl+F on every layout, as the other Ctrl keys.
      const bool ctrlF = (key->modifiers() & Qt::ControlModifier) &&
                         VirtualKey(key->key(), key->modifiers(), key->nativeScanCode()) == 'F';
      if (sender == Memo1 && ctrlF) {
        TextViewFind->Open();
        return true;
      }
      // The text view keeps the focus on Tab.
      return sender == Memo1 && key->key() == Qt::Key_Tab;
    }
    case QEvent::KeyRelease:
      if (sender != Memo1) return false;
      keyReleaseEvent(static_cast<QKeyEvent*>(event));
      return true;
    case QEvent::MouseMove: {
      const bool wired =
          sender != Label8 && sender != Label9 && sender != Cursor && sender != NoticeLabel && sender != ConnectLabel;
      if (wired) {
        const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
        FormMouseMove(sender, p.x(), p.y());
      }
      // Buttons and the text view need their moves for pressing and selecting.
      return !(qobject_cast<QPushButton*>(sender) || sender == Memo1);
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      // A press the text view's viewport leaves unused (a right press) comes back through Memo1
      // on its way up to the window: it ends there.
      return qobject_cast<QLabel*>(sender) || sender == Panel1 || watched == Memo1;
    default: return false;
  }
}

}  // namespace quorvel
