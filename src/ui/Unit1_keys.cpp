// SPDX-License-Identifier: MIT
// TForm1's keyboard: Qt key events translated once into the three handlers, and the handlers
// with their tables.
#include <QKeyEvent>

#include "engine/char_output.h"
#include "engine/command_list.h"
#include "graphics/gfx_overlay.h"
#include "serial/receive_pump.h"
#include "transfer/upload.h"
#include "ui/Unit1.h"
#include "ui/key_map.h"
#include "ui/key_translate.h"
#include "ui/layer_view.h"
#include "ui/line_tools.h"

namespace quorvel {
namespace {

struct KeyBytes {
  uint16_t Vk;
  const char* Bytes;
};

constexpr KeyBytes KeyDownKeys[] = {
    {vk::Prior, "\x1b[5~"}, {vk::Next, "\x1b[6~"}, {vk::End, "\x1b[4~"}, {vk::Home, "\x1b[1~"},   {vk::Left, "\x1b[D"},
    {vk::Up, "\x1b[A"},     {vk::Right, "\x1b[C"}, {vk::Down, "\x1b[B"}, {vk::Insert, "\x1b[2~"},
};

constexpr KeyBytes PlainFunctionKeys[] = {
    {0x70, "\x1b[11~"}, {0x71, "\x1b[12~"}, {0x72, "\x1b[13~"}, {0x73, "\x1b[14~"},
    {0x74, "\x1b[15~"}, {0x75, "\x1b[17~"}, {0x76, "\x1b[18~"}, {0x77, "\x1b[19~"},
    {0x78, "\x1b[20~"}, {0x79, "\x1b[21~"}, {0x7A, "\x1b[23~"}, {0x7B, "\x1b[24~"},
};

constexpr KeyBytes ShiftedFunctionKeys[] = {
    {0x72, "\x1b[25~"}, {0x73, "\x1b[26~"}, {0x74, "\x1b[28~"}, {0x75, "\x1b[29~"},
    {0x76, "\x1b[31~"}, {0x77, "\x1b[32~"}, {0x78, "\x1b[33~"}, {0x79, "\x1b[34~"},
};

template <size_t N>
std::string Lookup(const KeyBytes (&table)[N], uint16_t vkCode) {
  for (const KeyBytes& k : table)
    if (k.Vk == vkCode) return k.Bytes;
  return {};
}

bool IsEnterOrEsc(uint16_t key) { return key == vk::Return || key == vk::Escape; }

// What local echo shows of a sent character: text and the cursor's own moves; never a byte that
// would sound, answer or act (BEL, ENQ).
bool Echoed(uint8_t key) { return key >= 0x20 || key == '\b' || key == '\t'; }

constexpr const char* FontSizes = "cell font 9, 12 or 14 points (clears the screen and the overlay)";

// The Alt commands, in the key map's order: the key map's lines are made from this table.
constexpr AltCommand AltTable[] = {
    {'0', "add a separator line to the command window", [](TForm1& f) { AddSeparatorLine(f.State()); }},
    {'1', FontSizes,
     [](TForm1& f) {
       f.SetFontPoints(9);
       f.Relayout();
     }},
    {'2', FontSizes,
     [](TForm1& f) {
       f.SetFontPoints(12);
       f.Relayout();
     }},
    {'3', FontSizes,
     [](TForm1& f) {
       f.SetFontPoints(14);
       f.Relayout();
     }},
    {'B', "send a line break (100 ms)", [](TForm1& f) { StartBreak(f.State()); }},
    {'C', "clear the graphics overlay", [](TForm1& f) { f.ClearOverlayLocally(); }},
    {'D', "raise or lower DTR (while online)", [](TForm1& f) { f.Lines().Toggle(OutputLine::Dtr); }},
    {'H', "this key map (Alt+H again or Esc closes it)", [](TForm1& f) { f.ToggleKeyMap(); }},
    {'P', "pulse DTR low for 100 ms: resets most boards", [](TForm1& f) { f.Lines().Pulse(OutputLine::Dtr); }},
    // Its file dialog is modal: it opens once the key event has been handled, not inside it.
    {'R', "start recording the session (asks for a file) or stop it",
     [](TForm1& f) {
       QMetaObject::invokeMethod(
           &f, [&f] { f.ToggleRecording(); }, Qt::QueuedConnection);
     }},
    {'S', "the settings window: line and screen options, times, modem marks, raw send, ZMODEM",
     [](TForm1& f) { f.ShowSettingsWindow(); }},
    // Its file dialog is modal: it opens once the key event has been handled, not inside it.
    {'U', "send a file's bytes as they are (asks for a file; pauses from Alt+S)",
     [](TForm1& f) {
       QMetaObject::invokeMethod(
           &f, [&f] { f.Lines().StartRawSend(); }, Qt::QueuedConnection);
     }},
    {'V', "the hex view: the bytes received and sent, with find and copy", [](TForm1& f) { f.OpenHexView(); }},
    {'W', "pulse RTS low for 100 ms", [](TForm1& f) { f.Lines().Pulse(OutputLine::Rts); }},
    {'X', "the file transfer window: binaries by XMODEM, YMODEM or ZMODEM (lrzsz)",
     [](TForm1& f) { f.OpenTransferWindow(); }},
    {'Y', "raise or lower RTS (while online)", [](TForm1& f) { f.Lines().Toggle(OutputLine::Rts); }},
    // The one cancel key: an upload and a binary transfer never run together.
    {'Z', "cancel the upload, the raw send or the binary transfer",
     [](TForm1& f) {
       CancelUpload(f.State());
       f.Lines().CancelRawSend();
       f.CancelTransfer();
     }},
};

// Each command has a key of its own, a digit or a letter, and says what it does.
constexpr bool EveryAltCommandIsListed() {
  for (const AltCommand& c : AltTable) {
    const bool key = (c.Key >= '0' && c.Key <= '9') || (c.Key >= 'A' && c.Key <= 'Z');
    if (!key || c.Does == nullptr || c.Does[0] == '\0' || c.Run == nullptr) return false;
    for (const AltCommand& other : AltTable)
      if (&other != &c && other.Key == c.Key) return false;
  }
  return true;
}
static_assert(EveryAltCommandIsListed(), "an Alt command needs a key of its own and its key-map text");

}  // namespace

std::span<const AltCommand> AltCommands() { return AltTable; }

// Queued behind what waits already; the write follows as soon as the key event has been
// handled, not within it: a failed write's message box would run the timers inside the
// handler, and the event's later characters would find the port closed.
void TForm1::Send(const std::string& bytes) {
  if (!Sendable() || bytes.empty()) return;
  ReturnToLive();
  st_.TxQueue += bytes;
  FlushAfterKey();
}

void TForm1::FormKeyPress(uint8_t key) {
  if (TextViewOpen() || PanelOpen() || ReplayKey(key)) return;
  st_.LastKey = key;
  if (st_.UploadPos == 0) {
    if (st_.Online) SendTyped(key);
    else {
      ReturnToLive();
      EchoLocally(key);  // local echo, past the escape and graphics stages
    }
  }
  st_.LastKeyTick = GetTickCount(st_);
}

// Enter as the setting says; the typed character shown as it goes when local echo is on.
void TForm1::SendTyped(uint8_t key) {
  const bool enter = key == '\r';
  Send(enter ? EnterBytes(Settings().Enter) : std::string(1, static_cast<char>(key)));
  if (!Settings().LocalEcho) return;
  if (enter) {
    EchoLocally('\r');
    EchoLocally('\n');
  } else if (Echoed(key)) {
    EchoLocally(key);
  }
}

void TForm1::WmKeyDown(uint16_t vkCode) {
  if (TextViewOpen() || PanelOpen()) return;
  Send(Lookup(KeyDownKeys, vkCode));
  st_.LastKeyTick = GetTickCount(st_);
}

void TForm1::RunAltCommand(uint16_t key) {
  for (const AltCommand& command : AltTable)
    if (command.Key == key) command.Run(*this);
}

void TForm1::FormKeyUp(uint16_t key, bool shift, bool alt) {
  if (TextViewOpen()) {
    if (IsEnterOrEsc(key)) CloseTextView();
    return;
  }
  if (PanelOpen()) {
    if (IsEnterOrEsc(key)) ClosePanel();
    return;
  }
  // Delete sends DEL whatever the modifiers; it is in neither function-key table.
  std::string bytes = key == vk::Delete ? std::string(1, '\x7f')
                      : shift           ? Lookup(ShiftedFunctionKeys, key)
                                        : Lookup(PlainFunctionKeys, key);
  if (alt) RunAltCommand(key);
  Send(bytes);
  st_.LastKeyTick = GetTickCount(st_);
}

// Windows delivers a key-down (repeated while held) and then the character it types; a key
// held with Alt is a system key, which neither the key-down handler nor the key-press handler
// sees.
void TForm1::keyPressEvent(QKeyEvent* event) {
  event->accept();
  if (CancelConnectKey(event)) return;
  const Qt::KeyboardModifiers mods = event->modifiers();
  const uint16_t vkCode = VirtualKey(event->key(), mods, event->nativeScanCode());
  if (!event->isAutoRepeat() && vkCode < pressedWithAlt_.size()) pressedWithAlt_[vkCode] = mods & Qt::AltModifier;
  if (!(mods & Qt::AltModifier)) WmKeyDown(vkCode);
  for (char c : TypedBytes(event->key(), mods, event->text(), event->nativeScanCode()))
    FormKeyPress(static_cast<uint8_t>(c));
}

void TForm1::keyReleaseEvent(QKeyEvent* event) {
  event->accept();
  // Windows sends no key-up for the automatic repeats of a held key.
  if (event->isAutoRepeat()) return;
  const Qt::KeyboardModifiers mods = event->modifiers();
  const uint16_t vkCode = VirtualKey(event->key(), mods, event->nativeScanCode());
  // A chord whose Alt is let go a moment before the key (a quick hand, xdotool) reaches the
  // release without Alt: the key went down with it, so it is still the Alt command.
  bool alt = mods & Qt::AltModifier;
  if (vkCode < pressedWithAlt_.size()) {
    alt = alt || pressedWithAlt_[vkCode];
    pressedWithAlt_[vkCode] = false;
  }
  FormKeyUp(vkCode, mods & Qt::ShiftModifier, alt);
}

// Tab is a character for the peer, never a focus move; Alt has no menu to open.
bool TForm1::focusNextPrevChild(bool) { return false; }

bool TForm1::event(QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      keyPressEvent(key);
      return true;
    }
  }
  // A release that goes to another window leaves no key of a chord waiting here.
  if (event->type() == QEvent::FocusOut) pressedWithAlt_.reset();
  if (event->type() == QEvent::ShortcutOverride) {
    // Every key belongs to the terminal: no shortcut of a child widget takes one first.
    event->accept();
    return true;
  }
  return QWidget::event(event);
}

}  // namespace quorvel
