#pragma once

#include <Qt>
#include <optional>

#include "platform/KeyboardMap.h"

// Key codes of the keyboard commands (the Windows virtual-key numbers they have always had).
enum TKeyCode : int {
  kKeyNone = 0,
  kKeyEnter = 13,
  kKeyEsc = 27,
  kKeyLeft = 37,
  kKeyUp = 38,
  kKeyRight = 39,
  kKeyDown = 40,
  kKeyPlusKeypad = 107,
  kKeyMinusKeypad = 109,
  kKeyF2 = 113,
  kKeyF9 = 120,
  kKeyF10 = 121,
  kKeyF11 = 122,
  kKeyF12 = 123,
  kKeyPlusMain = 187,
  kKeyMinusMain = 189,
};

// Maps a key to its command code; kKeyNone for keys without a command. Shift, Ctrl and Alt are not
// looked at. Plus and minus are the physical keys that carry "+" or "-" without or with Shift in the
// layout in use (levels, from the keyboard map), on the keypad and the main keyboard, so that Shift,
// which turns "+" into "*" on a German keyboard, does not change the command; this is also the key
// the platform the program comes from reports as plus (on a US keyboard the "=" key). Where the
// keyboard map is unknown they are recognised by the character typed ("=" is then not "+").
constexpr TKeyCode KeyCodeFor(int qtKey, Qt::KeyboardModifiers modifiers,
                              const std::optional<platform::TKeyLevels>& levels = std::nullopt) {
  const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
  if (levels) {
    if (levels->Unshifted == U'+' || levels->Shifted == U'+') return keypad ? kKeyPlusKeypad : kKeyPlusMain;
    if (levels->Unshifted == U'-' || levels->Shifted == U'-') return keypad ? kKeyMinusKeypad : kKeyMinusMain;
  }
  switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return kKeyEnter;
    case Qt::Key_Escape: return kKeyEsc;
    case Qt::Key_Left: return kKeyLeft;
    case Qt::Key_Up: return kKeyUp;
    case Qt::Key_Right: return kKeyRight;
    case Qt::Key_Down: return kKeyDown;
    case Qt::Key_Plus: return keypad ? kKeyPlusKeypad : kKeyPlusMain;
    case Qt::Key_Minus: return keypad ? kKeyMinusKeypad : kKeyMinusMain;
    case Qt::Key_F2: return kKeyF2;
    case Qt::Key_F9: return kKeyF9;
    case Qt::Key_F10: return kKeyF10;
    case Qt::Key_F11: return kKeyF11;
    case Qt::Key_F12: return kKeyF12;
    default: return kKeyNone;
  }
}
