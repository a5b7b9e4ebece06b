// SPDX-License-Identifier: MIT
// The key tables between Qt and the Windows virtual-key codes the handlers are written in.
#include "ui/key_translate.h"

#include <QChar>
#include <string_view>
#include <utility>

#include "surface/cp437.h"

namespace quorvel {
namespace {

constexpr std::pair<int, uint16_t> NamedKeys[] = {
    {Qt::Key_Backspace, vk::Back},  {Qt::Key_Tab, vk::Tab},       {Qt::Key_Backtab, vk::Tab},
    {Qt::Key_Return, vk::Return},   {Qt::Key_Enter, vk::Return},  {Qt::Key_Shift, vk::Shift},
    {Qt::Key_Control, vk::Control}, {Qt::Key_Alt, vk::Menu},      {Qt::Key_Escape, vk::Escape},
    {Qt::Key_Space, vk::Space},     {Qt::Key_PageUp, vk::Prior},  {Qt::Key_PageDown, vk::Next},
    {Qt::Key_End, vk::End},         {Qt::Key_Home, vk::Home},     {Qt::Key_Left, vk::Left},
    {Qt::Key_Up, vk::Up},           {Qt::Key_Right, vk::Right},   {Qt::Key_Down, vk::Down},
    {Qt::Key_Insert, vk::Insert},   {Qt::Key_Delete, vk::Delete}, {Qt::Key_CapsLock, 0x14},
    {Qt::Key_Pause, 0x13},          {Qt::Key_Print, 0x2C},        {Qt::Key_NumLock, 0x90},
    {Qt::Key_ScrollLock, 0x91},     {Qt::Key_Meta, 0x5B},         {Qt::Key_Menu, 0x5D},
};

// The digit each shifted symbol of the US layout's number row stands on.
constexpr std::pair<int, char> ShiftedDigits[] = {
    {Qt::Key_Exclam, '1'},    {Qt::Key_At, '2'},          {Qt::Key_NumberSign, '3'}, {Qt::Key_Dollar, '4'},
    {Qt::Key_Percent, '5'},   {Qt::Key_AsciiCircum, '6'}, {Qt::Key_Ampersand, '7'},  {Qt::Key_Asterisk, '8'},
    {Qt::Key_ParenLeft, '9'}, {Qt::Key_ParenRight, '0'},
};

// X key codes of the number row (evdev + 8): 1..9 then 0.
constexpr quint32 DigitRowFirstScanCode = 10;

// The letter rows of the US layout by X key code (evdev + 8), where letters are found by position
// on layouts whose letters are not Latin.
struct LetterRow {
  quint32 FirstScanCode;
  const char* Letters;
};
constexpr LetterRow LetterRows[] = {{24, "QWERTYUIOP"}, {38, "ASDFGHJKL"}, {52, "ZXCVBNM"}};

bool IsLetter(int key) { return key >= Qt::Key_A && key <= Qt::Key_Z; }
bool IsDigit(int key) { return key >= Qt::Key_0 && key <= Qt::Key_9; }

// A character of a script other than Latin (Cyrillic, Greek, Hebrew, Arabic...): Qt names such a
// key by the character itself, which no table here knows.
bool IsNonAsciiLetter(int key) { return key > 0x7F && key <= 0x10FFFF && QChar::isLetter(static_cast<char32_t>(key)); }

// The Latin letter a key stands for, 'A'..'Z', or 0: the layout's own Latin letter where it has
// one (so QWERTZ and AZERTY keep their letters), else the letter of the key's US position.
int LatinLetter(int key, quint32 scanCode) {
  if (IsLetter(key)) return key;
  if (!IsNonAsciiLetter(key)) return 0;
  for (const LetterRow& row : LetterRows) {
    const std::string_view letters(row.Letters);
    if (scanCode >= row.FirstScanCode && scanCode < row.FirstScanCode + letters.size())
      return letters[scanCode - row.FirstScanCode];
  }
  return 0;
}

uint16_t DigitRowKey(int key, quint32 scanCode) {
  if (scanCode >= DigitRowFirstScanCode && scanCode < DigitRowFirstScanCode + 10) {
    const quint32 index = scanCode - DigitRowFirstScanCode;
    return static_cast<uint16_t>(index == 9 ? '0' : '1' + index);
  }
  if (IsDigit(key)) return static_cast<uint16_t>(key);
  for (const auto& [symbol, digit] : ShiftedDigits)
    if (symbol == key) return static_cast<uint16_t>(digit);
  return 0;
}

}  // namespace

uint16_t VirtualKey(int qtKey, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode) {
  if (modifiers & Qt::KeypadModifier) {
    if (IsDigit(qtKey)) return static_cast<uint16_t>(vk::Numpad0 + (qtKey - Qt::Key_0));
  } else if (const uint16_t digit = DigitRowKey(qtKey, nativeScanCode)) {
    return digit;
  }
  if (const int letter = LatinLetter(qtKey, nativeScanCode)) return static_cast<uint16_t>(letter);
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return static_cast<uint16_t>(vk::F1 + (qtKey - Qt::Key_F1));
  for (const auto& [key, code] : NamedKeys)
    if (key == qtKey) return code;
  return 0;
}

std::string TypedBytes(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text, quint32 nativeScanCode) {
  // Alt combinations are commands or system keys, never characters.
  if (modifiers & Qt::AltModifier) return {};
  switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return "\r";
    case Qt::Key_Backspace: return "\b";
    case Qt::Key_Escape: return "\x1b";
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return "\t";
    default: break;
  }
  if (modifiers & Qt::ControlModifier) {
    if (const int letter = LatinLetter(qtKey, nativeScanCode))
      return std::string(1, static_cast<char>(letter - 'A' + 1));
    // Ctrl+[ and friends arrive as their control character where the platform makes one.
    if (text.size() == 1 && text[0].unicode() < 0x20) return std::string(1, static_cast<char>(text[0].unicode()));
    return {};
  }
  // Keys outside the character range (cursor, editing, function keys) type nothing, even where
  // the platform gives them a text (Delete as 0x7F).
  if ((qtKey >= Qt::Key_Escape && qtKey != Qt::Key_unknown) || text.isEmpty()) return {};
  return Utf8ToCp437(text.toStdString());
}

}  // namespace quorvel
