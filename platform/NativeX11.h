#pragma once

#include <cstdint>

// The few things asked of the X server directly, where Qt has no call for them. Every function
// answers false when the program does not run on X11 (or was built without it).
namespace platform::x11 {

// The characters on the first two shift levels of an X key code, in the keyboard group that the
// key event's state selects, from the server's keyboard map. producedKeysym is the keysym the event
// carried: when the map does not know it for that key, the map is fetched anew (the layout changed).
bool KeyLevels(std::uint32_t keycode, std::uint32_t state, std::uint32_t producedKeysym, char32_t& unshifted,
               char32_t& shifted);

// The frame the window manager puts around an ordinary top-level window, as it estimates it for a
// window not yet shown (_NET_REQUEST_FRAME_EXTENTS), waiting at most timeoutMs for its answer. False
// without a window manager that offers the estimate.
bool FrameExtents(int timeoutMs, int& left, int& right, int& top, int& bottom);

// Who owns the clipboard (the CLIPBOARD selection) at this moment: the owner's window, 0 when nobody owns it, and
// the process of the program that made that window, 0 when the server does not tell it (no X-Resource extension, a
// program on another machine, or one that is ending).
struct TClipboardOwner {
  std::uint32_t Window = 0;
  std::int64_t ProcessId = 0;
};
bool ClipboardOwner(TClipboardOwner& owner);

}  // namespace platform::x11
