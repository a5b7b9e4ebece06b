// SPDX-License-Identifier: MIT
// KeyMapWindow: the key map's lines (the Alt commands' from the window's table), and the keys
// that close it.
#include "ui/key_map.h"

#include <QKeyEvent>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <deque>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/Unit2.h"
#include "ui/key_translate.h"

namespace quorvel {
namespace {

// What the key map says after the Alt commands, which it takes from the window's own table.
constexpr KeyMapLine OtherLines[] = {
    {nullptr, "Keys sent to the board"},
    {"Up, Down, Right, Left", "ESC [A, ESC [B, ESC [C, ESC [D (repeat while held)"},
    {"Home, Insert, End", "ESC [1~, ESC [2~, ESC [4~"},
    {"Page Up, Page Down", "ESC [5~, ESC [6~ (with or without Shift)"},
    {"F1..F12", "ESC [11~..[15~, [17~..[21~, [23~, [24~ (on release)"},
    {"Shift+F3..Shift+F10", "ESC [25~, [26~, [28~, [29~, [31~, [32~, [33~, [34~"},
    {"Delete", "7F (on release)"},
    {"Enter, Backspace, Tab, Esc", "0D, 08, 09, 1B"},
    {"Ctrl+A..Ctrl+Z", "01..1A"},
    {nullptr, "The control panel (right-click the screen; Enter or Esc closes it)"},
    {"CONNECT / DISCONNECT", "open a port (<port>:<baud>) or close it"},
    {"LOG to file / STOP logging", "write what the screen shows as text to a file, or stop"},
    {"show as text window", "the screen as selectable text"},
    {"paste from clipboard", "upload the clipboard's text"},
    {"load from text file", "upload a text or BASIC file"},
    {"show / hide command window", "the escape sequences and graphics commands received"},
    {nullptr, "Mouse"},
    {"Wheel over the screen",
     "scroll back into the history, 3 rows a notch (a page with Shift); "
     "a key that sends, or the wheel down to the end, returns to the live screen"},
    {nullptr, "Text view"},
    {"Ctrl+C, Ctrl+A", "copy the selection, select everything"},
    {"Ctrl+H", "the history above the screen's rows, or not"},
    {"Ctrl+F", "find (Enter next, Shift+Enter previous, Esc closes the find bar)"},
    {"Enter, Esc", "close the text view"},
    {nullptr, "Graphics commands a board sends (DLE command CR; black is transparent)"},
    {"CLEAR x1 y1 x2 y2", "blacken a box"},
    {"INK r g b width", "pen colour and width"},
    {"LINE x1 y1 x2 y2", "a line"},
    {"PLOT x y", "one pixel"},
    {"ARC x1 y1 x2 y2 a1 a2", "clockwise from bearing a1 to a2 (0 = up) on the ellipse in the box"},
    {"FILL x y", "fill up to the pen colour"},
    {"MOVETO x y, DRAWTO x y", "move the pen, draw to a point"},
    {"SCROLL x1 y1 x2 y2 dx dy", "shift a box"},
    {"?", "the board receives the overlay's size, \"640, 288\" and CR"},
};

// The Alt commands' lines under their heading, a run of commands that share a text on one line
// ("Alt+1, Alt+2, Alt+3"), and then the other lines.
std::vector<KeyMapLine> MakeLines() {
  static std::deque<std::string> keys;  // the texts the lines point into, made once
  std::vector<KeyMapLine> lines{{nullptr, "Local commands"}};
  const std::span<const AltCommand> commands = AltCommands();
  for (size_t i = 0; i < commands.size();) {
    std::string text = std::string("Alt+") + static_cast<char>(commands[i].Key);
    size_t next = i + 1;
    for (; next < commands.size() && std::string_view(commands[next].Does) == commands[i].Does; ++next)
      text += std::string(", Alt+") + static_cast<char>(commands[next].Key);
    lines.push_back({keys.emplace_back(std::move(text)).c_str(), commands[i].Does});
    i = next;
  }
  lines.insert(lines.end(), std::begin(OtherLines), std::end(OtherLines));
  return lines;
}

const std::vector<KeyMapLine>& Lines() {
  static const std::vector<KeyMapLine> lines = MakeLines();
  return lines;
}

QString Html() {
  QString html = QStringLiteral("<table cellspacing=0 cellpadding=2>");
  for (const KeyMapLine& line : Lines()) {
    const QString does = QString::fromUtf8(line.Does).toHtmlEscaped();
    if (line.Keys == nullptr) html += QStringLiteral("<tr><td colspan=2><br><b>%1</b></td></tr>").arg(does);
    else
      html += QStringLiteral("<tr><td nowrap><tt>%1</tt>&nbsp;&nbsp;</td><td>%2</td></tr>")
                  .arg(QString::fromUtf8(line.Keys).toHtmlEscaped(), does);
  }
  html += QStringLiteral(
      "</table><p>More in the README: <tt>/usr/share/doc/quorvel/README.md.gz</tt> where the package is "
      "installed, <tt>README.md</tt> in the sources.</p>");
  return html;
}

}  // namespace

const KeyMapLine* KeyMapLines(int* count) {
  *count = static_cast<int>(Lines().size());
  return Lines().data();
}

KeyMapWindow::KeyMapWindow(QWidget* main) : QWidget(main, Qt::Window), main_(main) {
  setObjectName(QStringLiteral("KeyMap"));
  setWindowTitle(QStringLiteral("Quorvel keys"));
  // Opening the key map leaves the keyboard with the terminal.
  setAttribute(Qt::WA_ShowWithoutActivating);
  Text = new QTextBrowser(this);
  Text->setHtml(Html());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Text);
  resize(560, 520);
}

void KeyMapWindow::Toggle() {
  if (isVisible()) {
    hide();
    return;
  }
  if (!std::exchange(placed_, true) && main_->screen() != nullptr) {
    const QSize frame = main_->frameGeometry().size() - main_->size();
    move(BesidePosition(main_->frameGeometry(), size() + frame, main_->screen()->availableGeometry()));
  }
  show();
}

// Esc or Alt+H closes it on release, as the main window acts on release: the release of the key
// that closed it never reaches the main window, where Alt+H would open it again.
void KeyMapWindow::keyPressEvent(QKeyEvent* event) { event->accept(); }

void KeyMapWindow::keyReleaseEvent(QKeyEvent* event) {
  event->accept();
  if (event->isAutoRepeat()) return;
  const bool alt = event->modifiers() & Qt::AltModifier;
  const uint16_t key = VirtualKey(event->key(), event->modifiers(), event->nativeScanCode());
  if (key == vk::Escape || (alt && key == 'H')) hide();
}

}  // namespace quorvel
