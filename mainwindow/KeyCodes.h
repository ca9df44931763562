#pragma once

#include <Qt>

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
  kKeyF3 = 114,
  kKeyF9 = 120,
  kKeyF10 = 121,
  kKeyF11 = 122,
  kKeyF12 = 123,
  kKeyPlusMain = 187,
  kKeyMinusMain = 189,
};

// Maps a Qt key to its command code; kKeyNone for keys without a command. Plus and minus are
// recognised by the character they type, on the keypad and the main keyboard, whatever the
// layout ("=" is not "+"); Shift, Ctrl and Alt are not looked at.
constexpr TKeyCode KeyCodeFor(int qtKey, Qt::KeyboardModifiers modifiers) {
  const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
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
    case Qt::Key_F3: return kKeyF3;
    case Qt::Key_F9: return kKeyF9;
    case Qt::Key_F10: return kKeyF10;
    case Qt::Key_F11: return kKeyF11;
    case Qt::Key_F12: return kKeyF12;
    default: return kKeyNone;
  }
}
