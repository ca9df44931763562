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
  if (event.nativeScanCode() == 0) return std::nullopt;
  TKeyLevels levels;
  if (!x11::KeyLevels(event.nativeScanCode(), event.nativeModifiers(), event.nativeVirtualKey(), levels.Unshifted,
                      levels.Shifted)) {
    return std::nullopt;
  }
  return levels;
}

}  // namespace platform
