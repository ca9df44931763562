#pragma once

#include <functional>
#include <optional>

class QKeyEvent;

namespace platform {

// What the physical key of a key event types in the keyboard layout in use: the character without
// Shift and the one with Shift (0 where that level types no character). The same key gives the same
// two characters whichever modifiers are held, so a command can follow the key and not what the
// modifiers turned it into ("+" under Shift types "*" on a German keyboard).
struct TKeyLevels {
  char32_t Unshifted = 0;
  char32_t Shifted = 0;
  bool operator==(const TKeyLevels&) const = default;
};

// Looks the event's key up in the window system's keyboard map. Empty where there is no map to consult
// (a window system other than X11, or an event that carries no key number); then only the event's own
// key is known.
std::optional<TKeyLevels> KeyLevelsOf(const QKeyEvent& event);

// Replaces the keyboard map for tests and scripted runs: called with the event instead of the lookup.
std::function<std::optional<TKeyLevels>(const QKeyEvent& event)>& KeyboardMapHook();

}  // namespace platform
