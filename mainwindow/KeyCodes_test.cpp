/*
 * Runs KeyCodeFor over a table of key presses and compares the command code it returns. Each row
 * carries the Qt key, the modifiers and, where a keyboard map is assumed, the characters on the
 * key's two levels. The level constants feed the rows, and one parameterized test body checks them
 * all, so a new case needs only a new row with a name of its own.
 */
#include "mainwindow/KeyCodes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <ostream>

namespace {

using platform::TKeyLevels;

struct TKeyCase {
  const char* Name;
  int QtKey;
  Qt::KeyboardModifiers Modifiers;
  // Levels without plus or minus decide nothing: KeyCodeFor then goes on to QtKey, as it does with
  // an empty optional.
  std::optional<TKeyLevels> Levels;  // the key in the keyboard map; empty where there is no map
  TKeyCode Expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a failing row;
// without it the struct would appear as raw bytes.
std::ostream& operator<<(std::ostream& out, const TKeyCase& c) {
  return out << c.Name;
}

constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kKeypad = Qt::KeypadModifier;
// Keys of a German layout ...
constexpr TKeyLevels kGermanPlus{U'+', U'*'};
constexpr TKeyLevels kGermanMinus{U'-', U'_'};
// ... and of a US layout.
constexpr TKeyLevels kUsEquals{U'=', U'+'};
constexpr TKeyLevels kUsMinus{U'-', U'_'};
// Shift gives the same asterisk here as on kGermanPlus, so only the unshifted level tells the two
// keys apart.
constexpr TKeyLevels kUsEight{U'8', U'*'};
// Both levels match the main plus key's character, which leaves KeypadModifier to select the
// keypad code.
constexpr TKeyLevels kKeypadPlus{U'+', U'+'};
constexpr TKeyLevels kKeypadMinus{U'-', U'-'};

class KeyCodeForTest : public testing::TestWithParam<TKeyCase> {};

TEST_P(KeyCodeForTest, FollowsThePhysicalKey) {
  const TKeyCase& c = GetParam();
  // For Key_Asterisk with Shift and kGermanPlus, the unshifted '+' returns kKeyPlusMain before the
  // switch, where the asterisk would give kKeyNone.
  EXPECT_EQ(KeyCodeFor(c.QtKey, c.Modifiers, c.Levels), c.Expected);
}

// Shift, Ctrl and Alt never change the command of a key.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyCodeForTest,
    testing::Values(
        TKeyCase{"German plus", Qt::Key_Plus, kNone, kGermanPlus, kKeyPlusMain},
        TKeyCase{"German plus under Shift types an asterisk", Qt::Key_Asterisk, kShift, kGermanPlus, kKeyPlusMain},
        TKeyCase{"German minus under Shift types an underscore", Qt::Key_Underscore, kShift, kGermanMinus,
                 kKeyMinusMain},
        TKeyCase{"German minus under Ctrl and Alt", Qt::Key_Minus, Qt::ControlModifier | Qt::AltModifier,
                 kGermanMinus, kKeyMinusMain},
        TKeyCase{"US plus needs Shift", Qt::Key_Plus, kShift, kUsEquals, kKeyPlusMain},
        TKeyCase{"US equals is the plus key", Qt::Key_Equal, kNone, kUsEquals, kKeyPlusMain},
        TKeyCase{"US minus under Shift", Qt::Key_Underscore, kShift, kUsMinus, kKeyMinusMain},
        TKeyCase{"US asterisk over the 8 is no plus", Qt::Key_Asterisk, kShift, kUsEight, kKeyNone},
        TKeyCase{"keypad plus", Qt::Key_Plus, kKeypad, kKeypadPlus, kKeyPlusKeypad},
        TKeyCase{"keypad plus under Shift", Qt::Key_Plus, kKeypad | kShift, kKeypadPlus, kKeyPlusKeypad},
        TKeyCase{"keypad minus", Qt::Key_Minus, kKeypad, kKeypadMinus, kKeyMinusKeypad},
        // Without a keyboard map the typed character decides.
        TKeyCase{"no map: plus", Qt::Key_Plus, kShift, std::nullopt, kKeyPlusMain},
        TKeyCase{"no map: keypad minus", Qt::Key_Minus, kKeypad, std::nullopt, kKeyMinusKeypad},
        TKeyCase{"no map: asterisk", Qt::Key_Asterisk, kShift, std::nullopt, kKeyNone},
        TKeyCase{"no map: equals", Qt::Key_Equal, kNone, std::nullopt, kKeyNone},
        TKeyCase{"F2 under Shift", Qt::Key_F2, kShift, TKeyLevels{}, kKeyF2},
        TKeyCase{"keypad Enter", Qt::Key_Enter, kKeypad, TKeyLevels{}, kKeyEnter},
        TKeyCase{"a letter", Qt::Key_A, kNone, TKeyLevels{U'a', U'A'}, kKeyNone}),
    [](const testing::TestParamInfo<TKeyCase>& info) {
      // GoogleTest accepts only letters, digits and underscores here and needs unique results: "no
      // map: plus" becomes "no_map__plus", so names differing only in punctuation would clash.
      std::string name;
      for (const char* c = info.param.Name; *c != '\0'; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

}  // namespace
