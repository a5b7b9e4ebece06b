// SPDX-License-Identifier: MIT
// Qt key events in the terms of the window's three key handlers: the Windows virtual-key code of
// a key, and the character bytes a key press types.
#pragma once

#include <QString>
#include <Qt>
#include <cstdint>
#include <string>

namespace quorvel {

namespace vk {
inline constexpr uint16_t Back = 0x08, Tab = 0x09, Return = 0x0D, Shift = 0x10, Control = 0x11, Menu = 0x12,
                          Escape = 0x1B, Space = 0x20, Prior = 0x21, Next = 0x22, End = 0x23, Home = 0x24, Left = 0x25,
                          Up = 0x26, Right = 0x27, Down = 0x28, Insert = 0x2D, Delete = 0x2E, Numpad0 = 0x60, F1 = 0x70,
                          F10 = 0x79, F12 = 0x7B;
}  // namespace vk

// The virtual-key code of a key, 0 for a key without one. Main-keyboard digits keep their code
// with Shift held (Shift+3 is still 0x33: by the key's position where the platform reports the
// X/evdev key code, else by the US layout's shifted symbols); keypad digits are VK_NUMPAD0..9.
// Letters are 'A'..'Z': the layout's Latin letter, or on a non-Latin layout (Russian, Greek...)
// the letter of the key's position in the US layout, from the key code.
uint16_t VirtualKey(int qtKey, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode);

// The bytes a key press types, as code page 437: Enter CR, Backspace 8, Esc 27, Tab 9, Ctrl with
// a letter 1..26 (the letter as VirtualKey finds it), otherwise the event's text. Alt, cursor,
// editing and function keys type nothing.
std::string TypedBytes(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text, quint32 nativeScanCode);

}  // namespace quorvel
