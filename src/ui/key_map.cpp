// SPDX-License-Identifier: MIT
// KeyMapWindow: the key map's lines (the Alt commands' from the window's table), and the keys
// that close it.
#include "ui/key_map.h"

#include <QKeyEvent>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>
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

// Holds tables of keys with the bytes they send and turns them, with the Alt commands and a fixed
// list, into one vector of lines shown as an HTML table. MakeLines builds that vector once, on
// first use through Lines, and both KeyMapLines and the window read it. The lines hold bare char
// pointers, so every text behind them has to last as long as the program. The window itself only
// shows, places and hides that table, and closes on key releases.
constexpr Qt::KeyboardModifiers Plain = Qt::NoModifier;
constexpr Qt::KeyboardModifiers Shift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;

constexpr SentKey Arrows[] = {{Qt::Key_Up, Plain, "\x1b[A"},
                              {Qt::Key_Down, Plain, "\x1b[B"},
                              {Qt::Key_Right, Plain, "\x1b[C"},
                              {Qt::Key_Left, Plain, "\x1b[D"}};
constexpr SentKey Editing[] = {
    {Qt::Key_Home, Plain, "\x1b[1~"}, {Qt::Key_Insert, Plain, "\x1b[2~"}, {Qt::Key_End, Plain, "\x1b[4~"}};
// The Shift entries repeat the bytes of the plain ones. SentText drops repeats, so the line still
// reads "ESC [5~, [6~", while readers of SentKeyLines get all four key presses.
constexpr SentKey Pages[] = {{Qt::Key_PageUp, Plain, "\x1b[5~"},
                             {Qt::Key_PageDown, Plain, "\x1b[6~"},
                             {Qt::Key_PageUp, Shift, "\x1b[5~"},
                             {Qt::Key_PageDown, Shift, "\x1b[6~"}};
// The numbers skip 16 and 22 (F5 is 15, F6 is 17; F10 is 21, F11 is 23), so this line is listed in
// full, not as a range.
constexpr SentKey FunctionKeys[] = {
    {Qt::Key_F1, Plain, "\x1b[11~"},  {Qt::Key_F2, Plain, "\x1b[12~"},  {Qt::Key_F3, Plain, "\x1b[13~"},
    {Qt::Key_F4, Plain, "\x1b[14~"},  {Qt::Key_F5, Plain, "\x1b[15~"},  {Qt::Key_F6, Plain, "\x1b[17~"},
    {Qt::Key_F7, Plain, "\x1b[18~"},  {Qt::Key_F8, Plain, "\x1b[19~"},  {Qt::Key_F9, Plain, "\x1b[20~"},
    {Qt::Key_F10, Plain, "\x1b[21~"}, {Qt::Key_F11, Plain, "\x1b[23~"}, {Qt::Key_F12, Plain, "\x1b[24~"}};
constexpr SentKey ShiftedFunctionKeys[] = {{Qt::Key_F3, Shift, "\x1b[25~"}, {Qt::Key_F4, Shift, "\x1b[26~"},
                                           {Qt::Key_F5, Shift, "\x1b[28~"}, {Qt::Key_F6, Shift, "\x1b[29~"},
                                           {Qt::Key_F7, Shift, "\x1b[31~"}, {Qt::Key_F8, Shift, "\x1b[32~"},
                                           {Qt::Key_F9, Shift, "\x1b[33~"}, {Qt::Key_F10, Shift, "\x1b[34~"}};
constexpr SentKey DeleteKey[] = {{Qt::Key_Delete, Plain, "\x7f"}};
// These come out as "0D, 08, 09, 1B": Enter and Backtab add nothing new, and the lone Esc byte is
// shown in hex.
constexpr SentKey ControlKeys[] = {{Qt::Key_Return, Plain, "\r"},
                                   {Qt::Key_Backspace, Plain, "\b"},
                                   {Qt::Key_Tab, Plain, "\t"},
                                   {Qt::Key_Escape, Plain, "\x1b"},
                                   // the keypad's Enter, and Shift+Tab as Qt names it
                                   {Qt::Key_Enter, Plain, "\r"},
                                   {Qt::Key_Backtab, Plain, "\t"}};
// Keep these in ascending order without gaps: the line is a range, so only the first and last
// entries are shown, as "01..1A".
constexpr SentKey CtrlLetters[] = {
    {Qt::Key_A, Ctrl, "\x01"}, {Qt::Key_B, Ctrl, "\x02"}, {Qt::Key_C, Ctrl, "\x03"}, {Qt::Key_D, Ctrl, "\x04"},
    {Qt::Key_E, Ctrl, "\x05"}, {Qt::Key_F, Ctrl, "\x06"}, {Qt::Key_G, Ctrl, "\x07"}, {Qt::Key_H, Ctrl, "\x08"},
    {Qt::Key_I, Ctrl, "\x09"}, {Qt::Key_J, Ctrl, "\x0a"}, {Qt::Key_K, Ctrl, "\x0b"}, {Qt::Key_L, Ctrl, "\x0c"},
    {Qt::Key_M, Ctrl, "\x0d"}, {Qt::Key_N, Ctrl, "\x0e"}, {Qt::Key_O, Ctrl, "\x0f"}, {Qt::Key_P, Ctrl, "\x10"},
    {Qt::Key_Q, Ctrl, "\x11"}, {Qt::Key_R, Ctrl, "\x12"}, {Qt::Key_S, Ctrl, "\x13"}, {Qt::Key_T, Ctrl, "\x14"},
    {Qt::Key_U, Ctrl, "\x15"}, {Qt::Key_V, Ctrl, "\x16"}, {Qt::Key_W, Ctrl, "\x17"}, {Qt::Key_X, Ctrl, "\x18"},
    {Qt::Key_Y, Ctrl, "\x19"}, {Qt::Key_Z, Ctrl, "\x1a"}};

constexpr SentKeyLine SentLines[] = {
    {"Up, Down, Right, Left", Arrows, "(repeat while held)", false}, {"Home, Insert, End", Editing, nullptr, false},
    {"Page Up, Page Down", Pages, "(with or without Shift)", false}, {"F1..F12", FunctionKeys, "(on release)", false},
    {"Shift+F3..Shift+F10", ShiftedFunctionKeys, nullptr, false},    {"Delete", DeleteKey, "(on release)", false},
    {"Enter, Backspace, Tab, Esc", ControlKeys, nullptr, false},     {"Ctrl+A..Ctrl+Z", CtrlLetters, nullptr, true},
};

// "ESC [11~" for a sequence, "7F" for one byte.
std::string BytesText(std::string_view bytes, bool first) {
  // Only the first sequence of a line spells out ESC, so the arrows read "ESC [A, [B, [C, [D". The
  // size test leaves a lone Esc byte to the hex below.
  if (bytes.size() > 1 && bytes[0] == '\x1b') return (first ? "ESC " : "") + std::string(bytes.substr(1));
  std::string text;
  for (char c : bytes) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    // Where char is signed, a byte above 7F would be negative and index outside Hex; as unsigned,
    // both halves stay within 0..15.
    const auto b = static_cast<unsigned char>(c);
    text += Hex[b >> 4];
    text += Hex[b & 15];
  }
  return text;
}

// The bytes of a line's keys, each once, in the order of its keys.
std::string SentText(const SentKeyLine& line) {
  std::vector<std::string_view> bytes;
  // The comparison is by content, not by pointer, so equal bytes from separate literals count as
  // one. The first occurrence sets the order.
  for (const SentKey& k : line.Sends)
    if (std::find(bytes.begin(), bytes.end(), k.Bytes) == bytes.end()) bytes.push_back(k.Bytes);
  std::string text;
  // The empty test guards front() and back(), which need at least one element.
  if (line.Range && !bytes.empty()) {
    text = BytesText(bytes.front(), true) + ".." + BytesText(bytes.back(), false);
  } else {
    for (size_t i = 0; i < bytes.size(); ++i) text += (i ? ", " : "") + BytesText(bytes[i], i == 0);
  }
  if (line.Note) text += std::string(" ") + line.Note;
  return text;
}

// What the key map says after the Alt commands and the keys sent.
constexpr KeyMapLine OtherLines[] = {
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
  // A deque keeps its elements in place when it grows at the end, so the c_str() pointers handed
  // out stay valid. In a vector, growth would move the strings and leave short ones' pointers
  // dangling.
  static std::deque<std::string> keys;  // the texts the lines point into, made once
  std::vector<KeyMapLine> lines{{nullptr, "Local commands"}};
  const std::span<const AltCommand> commands = AltCommands();
  for (size_t i = 0; i < commands.size();) {
    std::string text = std::string("Alt+") + static_cast<char>(commands[i].Key);
    size_t next = i + 1;
    // Only neighbours are merged, and their texts must match exactly. If commands 0 to 2 share a
    // text, next stops at 3, and the outer loop goes on from there.
    for (; next < commands.size() && std::string_view(commands[next].Does) == commands[i].Does; ++next)
      text += std::string(", Alt+") + static_cast<char>(commands[next].Key);
    lines.push_back({keys.emplace_back(std::move(text)).c_str(), commands[i].Does});
    i = next;
  }
  static std::deque<std::string> sent;
  lines.push_back({nullptr, "Keys sent to the board"});
  // Each made text is stored first and then pointed to, as with the Alt keys above; Keys points
  // straight at the table's literal.
  for (const SentKeyLine& line : SentLines) lines.push_back({line.Keys, sent.emplace_back(SentText(line)).c_str()});
  lines.insert(lines.end(), std::begin(OtherLines), std::end(OtherLines));
  return lines;
}

const std::vector<KeyMapLine>& Lines() {
  // Built on the first call and const from then on, so pointers into it stay valid.
  static const std::vector<KeyMapLine> lines = MakeLines();
  return lines;
}

QString Html() {
  QString html = QStringLiteral("<table cellspacing=0 cellpadding=2>");
  for (const KeyMapLine& line : Lines()) {
    // Without escaping, a text such as "<port>:<baud>" would be read as tags and vanish from the
    // page.
    const QString does = QString::fromUtf8(line.Does).toHtmlEscaped();
    // A null Keys marks a heading, which spans both columns; it must be tested before Keys is
    // converted for the two-column row.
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

std::span<const SentKeyLine> SentKeyLines() { return SentLines; }

// count must not be null. The array returned belongs to Lines and must not be freed.
const KeyMapLine* KeyMapLines(int* count) {
  *count = static_cast<int>(Lines().size());
  return Lines().data();
}

// Qt::Window makes this a separate top-level window even though it has a parent; main still owns
// it and deletes it.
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
  // The exchange sets placed_ on the first opening, so later ones leave the window where the user
  // put it.
  if (!std::exchange(placed_, true) && main_->screen() != nullptr) {
    // This window has no frame of its own before it is first shown, so the main window's is
    // borrowed. If that adds 8 by 32, the size passed on is 568 by 552 for the initial 560 by 520.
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
  // A held key can deliver repeated releases; only the real one may close the window.
  if (event->isAutoRepeat()) return;
  // Alt must still be down when H comes up; letting go of Alt first leaves the window open.
  const bool alt = event->modifiers() & Qt::AltModifier;
  // VirtualKey finds H by its position on a non-Latin layout, so Alt+H closes the window there
  // too. Esc needs no modifier check.
  const uint16_t key = VirtualKey(event->key(), event->modifiers(), event->nativeScanCode());
  if (key == vk::Escape || (alt && key == 'H')) hide();
}

}  // namespace quorvel
