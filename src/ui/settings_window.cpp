// SPDX-License-Identifier: MIT
// The settings window (Alt+S): a small non-modal window, usable from the keyboard alone.
#include "ui/settings_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "surface/history.h"

namespace quorvel {

namespace {

// Builds a column of controls and turns each user change into a small function that alters one
// field of a UserSettings, handed to the owner through change_. The window holds no settings of
// its own: ShowValues puts the owner's values into the controls, and the signals connected in the
// constructor carry edits back out. showing_ keeps the two directions apart, so values being shown
// do not return as edits. The line speed field takes another path: Enter in it calls ChangeLine,
// and the answer replaces the text of LineChangeNote.
QLabel* Explanation(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // LineChangeNote is made here too and later shows typed text and reasons from ChangeLine; as
  // plain text a '<' in them is shown as it is, not read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setIndent(20);
  return label;
}

// A line with a label whose mnemonic gives the focus to the control after it.
QWidget* LabelledRow(const QString& text, QWidget* control, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(text, row);
  label->setBuddy(control);
  layout->addWidget(label);
  // Adding the control to this layout makes the row its parent in place of the window it was
  // created with. The row belongs to the window, so the control is still deleted with it.
  layout->addWidget(control);
  layout->addStretch(1);
  return row;
}

// Indexed by the position in the Enter box, in both directions, so the order must match the names
// added there: CR, LF, CR LF.
const EnterSends EnterChoices[] = {EnterSends::Cr, EnterSends::Lf, EnterSends::CrLf};
// The same for the Times box: index 2, "time since the line before", is SincePrevious.
const TimeColumn TimeChoices[] = {TimeColumn::Off, TimeColumn::Wall, TimeColumn::SincePrevious};

}  // namespace

// Qt::Window makes this a window of its own although it has an owner. All controls are filled
// before any signal is connected, so building them reports no edit.
SettingsWindow::SettingsWindow(QWidget* owner, std::function<void(const std::function<void(UserSettings&)>&)> change)
    : QWidget(owner, Qt::Window), change_(std::move(change)) {
  setObjectName(QStringLiteral("SettingsWindow"));
  setWindowTitle(QStringLiteral("Quorvel settings"));
  auto* layout = new QVBoxLayout(this);

  Reconnect = new QCheckBox(QStringLiteral("&Reconnect when the port returns"), this);
  layout->addWidget(Reconnect);
  layout->addWidget(Explanation(QStringLiteral("When the board is unplugged or resets, or the server closes, Quorvel "
                                               "waits for the same device and opens it again instead of showing "
                                               "an error."),
                                this));

  NewlineMode = new QCheckBox(QStringLiteral("&New-line mode"), this);
  layout->addWidget(NewlineMode);
  layout->addWidget(
      Explanation(QStringLiteral("A received LF also returns to column 1, for boards that end their lines with "
                                 "LF alone."),
                  this));

  Enter = new QComboBox(this);
  // The first item added to an empty box becomes the current one and emits currentIndexChanged,
  // one reason the connections come last.
  for (const char* name : {"CR", "LF", "CR LF"}) Enter->addItem(QString::fromLatin1(name));
  layout->addWidget(LabelledRow(QStringLiteral("&Enter sends:"), Enter, this));
  layout->addWidget(Explanation(QStringLiteral("The bytes the Enter key sends while online."), this));

  LocalEcho = new QCheckBox(QStringLiteral("&Local echo"), this);
  layout->addWidget(LocalEcho);
  layout->addWidget(Explanation(
      QStringLiteral("Typed characters are also shown on the screen while online, for boards that do not echo."),
      this));

  Scrollback = new QSpinBox(this);
  // The lowest value stands for the screen's own default.
  Scrollback->setRange(-1, ScrollbackLimit);
  // Qt shows this text in place of the minimum, so -1 is never seen as a number, while 0 stays an
  // ordinary value: keep no lines.
  Scrollback->setSpecialValueText(QStringLiteral("default (%1)").arg(ScrollHistory::DefaultLimit));
  // Steps stop at the ends of the range: one step down from 50 would be -50, so it lands on -1,
  // the default.
  Scrollback->setSingleStep(100);
  layout->addWidget(LabelledRow(QStringLiteral("&Scrollback lines:"), Scrollback, this));
  layout->addWidget(Explanation(QStringLiteral("How many lines that scrolled off the top are kept."), this));

  Times = new QComboBox(this);
  for (const char* name : {"off", "time of day", "time since the line before"})
    Times->addItem(QString::fromLatin1(name));
  layout->addWidget(LabelledRow(QStringLiteral("&Time column:"), Times, this));
  layout->addWidget(Explanation(QStringLiteral("The text view shows when each line's first character arrived, and "
                                               "copy and find include it; the mouse resting on a screen line shows "
                                               "its time too."),
                                this));

  LogTimestamps = new QCheckBox(QStringLiteral("Ti&mestamped log"), this);
  layout->addWidget(LogTimestamps);
  layout->addWidget(Explanation(QStringLiteral("A log also writes a copy beside it (NAME.timestamped.EXT) with each "
                                               "line's arrival time; the log itself stays byte for byte."),
                                this));

  HexTimes = new QCheckBox(QStringLiteral("He&x view shows times"), this);
  layout->addWidget(HexTimes);
  layout->addWidget(Explanation(
      QStringLiteral("The hex view (Alt+V) starts each line with the time its bytes arrived instead of their offset."),
      this));
  ModemLines = new QCheckBox(QStringLiteral("&Modem line marks"), this);
  layout->addWidget(ModemLines);
  layout->addWidget(Explanation(QStringLiteral("While online, four marks on the status line show CTS, DSR, DCD and RI, "
                                               "lit when the line is on; a port without modem lines shows them "
                                               "struck through."),
                                this));

  LineChange = new QLineEdit(this);
  LineChange->setPlaceholderText(QStringLiteral("115200 or 9600,e,7,1"));
  layout->addWidget(LabelledRow(QStringLiteral("Line spee&d and framing:"), LineChange, this));
  // Kept in a member because the result of each change overwrites this first explanation.
  LineChangeNote = Explanation(QStringLiteral("Enter sets the open port to this speed and framing (as after the colon "
                                              "of a connect text, or the whole connect text of the same port) "
                                              "without closing it."),
                               this);
  layout->addWidget(LineChangeNote);

  RawCharDelay = new QSpinBox(this);
  RawCharDelay->setRange(0, RawDelayLimit);
  RawCharDelay->setSuffix(QStringLiteral(" ms"));
  layout->addWidget(LabelledRow(QStringLiteral("Raw send: pause after each c&haracter:"), RawCharDelay, this));
  RawLineDelay = new QSpinBox(this);
  RawLineDelay->setRange(0, RawDelayLimit);
  RawLineDelay->setSuffix(QStringLiteral(" ms"));
  layout->addWidget(LabelledRow(QStringLiteral("Raw send: pause after each l&ine:"), RawLineDelay, this));
  layout->addWidget(Explanation(QStringLiteral("Alt+U sends a file's bytes as they are, with these pauses, for boards "
                                               "that read slowly."),
                                this));

  ZmodemAutostart = new QCheckBox(QStringLiteral("&ZMODEM starts by itself"), this);
  layout->addWidget(ZmodemAutostart);
  ZmodemFolder = new QLineEdit(this);
  layout->addWidget(LabelledRow(QStringLiteral("ZMODEM &folder:"), ZmodemFolder, this));
  layout->addWidget(Explanation(QStringLiteral("When the board starts a ZMODEM send, its files are received into this "
                                               "folder, never over a file already there."),
                                this));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("&Close"));
  layout->addWidget(buttons);
  // A Close button has the reject role, so the box reports it as rejected. Nothing here asks for
  // deletion on close, so the window is only hidden and can be shown again.
  QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::close);

  // The way out for edits to the settings. It drops what ShowValues causes and copes with an empty
  // change_. The connections below copy it, since they outlive this constructor, and the new value
  // is captured by value so that the owner may run the function later.
  auto edit = [this](auto apply) {
    if (!showing_ && change_) change_(apply);
  };
  // The function passed on sets one field only, so the owner can run it on its own settings
  // without disturbing the others.
  QObject::connect(Reconnect, &QCheckBox::toggled, this,
                   [edit](bool on) { edit([on](UserSettings& s) { s.Reconnect = on; }); });
  QObject::connect(NewlineMode, &QCheckBox::toggled, this,
                   [edit](bool on) { edit([on](UserSettings& s) { s.NewlineMode = on; }); });
  QObject::connect(LocalEcho, &QCheckBox::toggled, this,
                   [edit](bool on) { edit([on](UserSettings& s) { s.LocalEcho = on; }); });
  QObject::connect(Enter, &QComboBox::currentIndexChanged, this, [edit](int index) {
    // A combo box reports -1 when nothing is selected; this keeps such an index out of the table.
    if (index < 0 || index > 2) return;
    edit([index](UserSettings& s) { s.Enter = EnterChoices[index]; });
  });
  QObject::connect(Times, &QComboBox::currentIndexChanged, this, [edit](int index) {
    if (index < 0 || index > 2) return;
    edit([index](UserSettings& s) { s.Times = TimeChoices[index]; });
  });
  QObject::connect(LogTimestamps, &QCheckBox::toggled, this,
                   [edit](bool on) { edit([on](UserSettings& s) { s.LogTimestamps = on; }); });
  QObject::connect(HexTimes, &QCheckBox::toggled, this,
                   [edit](bool on) { edit([on](UserSettings& s) { s.HexTimes = on; }); });
  QObject::connect(ModemLines, &QCheckBox::toggled, this,
                   [edit](bool on) { edit([on](UserSettings& s) { s.ShowModemLines = on; }); });
  // By Qt's default a spin box reports while digits are typed: entering 25 over 0 calls change
  // with 2 and then with 25.
  QObject::connect(RawCharDelay, &QSpinBox::valueChanged, this,
                   [edit](int ms) { edit([ms](UserSettings& s) { s.RawCharDelayMs = ms; }); });
  QObject::connect(RawLineDelay, &QSpinBox::valueChanged, this,
                   [edit](int ms) { edit([ms](UserSettings& s) { s.RawLineDelayMs = ms; }); });
  QObject::connect(ZmodemAutostart, &QCheckBox::toggled, this,
                   [edit](bool on) { edit([on](UserSettings& s) { s.ZmodemAutostart = on; }); });
  // Waits for Enter or the loss of focus, unlike the spin boxes, so a half-typed folder is not
  // handed on. encodeName gives the bytes used for file names, and ShowValues reverses it with
  // decodeName.
  QObject::connect(ZmodemFolder, &QLineEdit::editingFinished, this, [this, edit] {
    const std::string folder = QFile::encodeName(ZmodemFolder->text()).toStdString();
    edit([folder](UserSettings& s) { s.ZmodemFolder = folder; });
  });
  // Bypasses edit and change_, as this acts on the open port and not on a UserSettings field.
  // Without a ChangeLine set by the owner, Enter does nothing.
  QObject::connect(LineChange, &QLineEdit::returnPressed, this, [this] {
    if (!ChangeLine) return;
    const std::string text = QFile::encodeName(LineChange->text().trimmed()).toStdString();
    const std::string why = ChangeLine(text);
    // An empty answer is taken as success: " 9600,e,7,1 " is passed on trimmed, and the note reads
    // "The port was set to 9600,e,7,1." Otherwise the note becomes the reason.
    LineChangeNote->setText(why.empty() ? QStringLiteral("The port was set to %1.").arg(LineChange->text().trimmed())
                                        : QFile::decodeName(QByteArray::fromStdString(why)));
  });
  QObject::connect(Scrollback, &QSpinBox::valueChanged, this, [edit](int lines) {
    edit([lines](UserSettings& s) { s.Scrollback = lines < 0 ? std::nullopt : std::optional<int>(lines); });
  });
}

// The setters below emit their change signals before they return, so showing_ has to stay true
// from the first setter to the last. LineChange and its note are left alone, having no field in
// UserSettings.
void SettingsWindow::ShowValues(const UserSettings& s) {
  showing_ = true;
  Reconnect->setChecked(s.Reconnect);
  NewlineMode->setChecked(s.NewlineMode);
  // Finds the table position of the setting; a value missing from the table would leave the
  // selection as it was.
  for (int i = 0; i < 3; ++i)
    if (EnterChoices[i] == s.Enter) Enter->setCurrentIndex(i);
  LocalEcho->setChecked(s.LocalEcho);
  // No value becomes -1, shown as the default text; the valueChanged handler maps it back to no
  // value.
  Scrollback->setValue(s.Scrollback.value_or(-1));
  for (int i = 0; i < 3; ++i)
    if (TimeChoices[i] == s.Times) Times->setCurrentIndex(i);
  LogTimestamps->setChecked(s.LogTimestamps);
  HexTimes->setChecked(s.HexTimes);
  ModemLines->setChecked(s.ShowModemLines);
  // A number outside the box's range is shown as the nearest limit, and as no edit is reported,
  // the owner's value stays unchanged.
  RawCharDelay->setValue(s.RawCharDelayMs);
  RawLineDelay->setValue(s.RawLineDelayMs);
  ZmodemAutostart->setChecked(s.ZmodemAutostart);
  ZmodemFolder->setText(QFile::decodeName(QByteArray::fromStdString(s.ZmodemFolder)));
  showing_ = false;
}

// A plain QWidget, unlike a QDialog, does not close on Escape by itself. Other keys go on to the
// base class.
void SettingsWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace quorvel
