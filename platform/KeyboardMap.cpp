#include "platform/KeyboardMap.h"

#include <QKeyEvent>

#include "platform/NativeX11.h"

namespace platform {

std::function<std::optional<TKeyLevels>(const QKeyEvent& event)>& KeyboardMapHook() {
  static std::function<std::optional<TKeyLevels>(const QKeyEvent& event)> hook;
  return hook;
}

std::optional<TKeyLevels> KeyLevelsOf(const QKeyEvent& event) {
  if (KeyboardMapHook()) return KeyboardMapHook()(event);
#if defined(Q_OS_WIN)
  // Windows names the keys that carry "+" and "-" in every layout by their virtual-key codes
  // (VK_OEM_PLUS, VK_ADD, VK_OEM_MINUS, VK_SUBTRACT); other keys are left to the character typed.
  switch (event.nativeVirtualKey()) {
    case 0xBB:
    case 0x6B: return TKeyLevels{U'+', 0};
    case 0xBD:
    case 0x6D: return TKeyLevels{U'-', 0};
    default: return std::nullopt;
  }
#endif
  if (event.nativeScanCode() == 0) return std::nullopt;
  TKeyLevels levels;
  if (!x11::KeyLevels(event.nativeScanCode(), event.nativeModifiers(), event.nativeVirtualKey(), levels.Unshifted,
                      levels.Shifted)) {
    return std::nullopt;
  }
  return levels;
}

}  // namespace platform
