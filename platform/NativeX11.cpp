#include "platform/NativeX11.h"

#if defined(PANOLOT_HAVE_X11)

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QThread>

// Xlib last: its macros (None, Bool, Status, KeyPress, ...) would clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

namespace platform::x11 {

namespace {

Display* X11Display() {
  const auto* application = qGuiApp;
  if (application == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  const auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->display() : nullptr;
}

// The character a keysym types: Latin-1 keysyms are their own code, Unicode keysyms carry it, and the
// keypad's characters sit at 0xff80 + ASCII.
char32_t CharacterOf(KeySym keysym) {
  if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) return static_cast<char32_t>(keysym);
  if (keysym >= 0x01000100 && keysym <= 0x0110ffff) return static_cast<char32_t>(keysym - 0x01000000);
  if (keysym >= 0xffaa && keysym <= 0xffb9) return static_cast<char32_t>(keysym - 0xff80);
  return 0;
}

// The server's keyboard map, fetched on first use and again when it turns out to be out of date.
class TKeyboardMap {
public:
  ~TKeyboardMap() { Release(); }

  bool Levels(Display* display, unsigned keycode, unsigned state, KeySym produced, char32_t& unshifted,
              char32_t& shifted) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (Map_ == nullptr || attempt == 1) Fetch(display);
      if (Map_ == nullptr || keycode < Map_->min_key_code || keycode > Map_->max_key_code) return false;
      const int groups = XkbKeyNumGroups(Map_, keycode);
      if (groups == 0) continue;
      // A group beyond the key's own wraps around, the server's default for such keys.
      const int group = XkbGroupForCoreState(state) % groups;
      const int width = XkbKeyGroupWidth(Map_, keycode, group);
      bool known = produced == 0;
      for (int level = 0; level < width && !known; ++level)
        known = XkbKeySymEntry(Map_, keycode, level, group) == produced;
      if (!known) continue;
      unshifted = width > 0 ? CharacterOf(XkbKeySymEntry(Map_, keycode, 0, group)) : 0;
      shifted = width > 1 ? CharacterOf(XkbKeySymEntry(Map_, keycode, 1, group)) : unshifted;
      return true;
    }
    return false;
  }

private:
  void Fetch(Display* display) {
    Release();
    Map_ = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  }

  void Release() {
    if (Map_ != nullptr) XkbFreeKeyboard(Map_, 0, True);
    Map_ = nullptr;
  }

  XkbDescPtr Map_ = nullptr;
};

bool WindowManagerSupports(Display* display, Atom feature) {
  const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr) {
    if (type == XA_ATOM && format == 32) {
      const auto* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == feature;
    }
    XFree(data);
  }
  return found;
}

bool ReadFrameExtents(Display* display, Window window, Atom property, int& left, int& right, int& top, int& bottom) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, window, property, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr) {
    if (type == XA_CARDINAL && format == 32 && count == 4) {
      // Format 32 comes as longs; the order is left, right, top, bottom.
      const auto* values = reinterpret_cast<const long*>(data);
      left = static_cast<int>(values[0]);
      right = static_cast<int>(values[1]);
      top = static_cast<int>(values[2]);
      bottom = static_cast<int>(values[3]);
      found = true;
    }
    XFree(data);
  }
  return found;
}

// The process of the program that made a window, as the server knows it; 0 when it does not tell.
std::int64_t ProcessOfWindow(Display* display, Window window) {
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  // Client ids came with version 1.2 of the extension.
  if (!XResQueryExtension(display, &eventBase, &errorBase) || !XResQueryVersion(display, &major, &minor) ||
      (major < 1 || (major == 1 && minor < 2))) {
    return 0;
  }
  XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  std::int64_t pid = 0;
  if (XResQueryClientIds(display, 1, &spec, &count, &values) == Success) {
    for (long i = 0; i < count && pid == 0; ++i) {
      const pid_t found = XResGetClientPid(&values[i]);
      if (found > 0) pid = found;
    }
    XResClientIdsDestroy(count, values);
  }
  return pid;
}

}  // namespace

bool ClipboardOwner(TClipboardOwner& owner) {
  Display* display = X11Display();
  if (display == nullptr) return false;
  const Window window = XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False));
  owner.Window = static_cast<std::uint32_t>(window);
  owner.ProcessId = window != 0 ? ProcessOfWindow(display, window) : 0;
  return true;
}

bool KeyLevels(std::uint32_t keycode, std::uint32_t state, std::uint32_t producedKeysym, char32_t& unshifted,
               char32_t& shifted) {
  Display* display = X11Display();
  if (display == nullptr) return false;
  static TKeyboardMap map;
  return map.Levels(display, keycode, state, producedKeysym, unshifted, shifted);
}

bool FrameExtents(int timeoutMs, int& left, int& right, int& top, int& bottom) {
  Display* display = X11Display();
  if (display == nullptr) return false;
  const Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
  const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  if (!WindowManagerSupports(display, request)) return false;
  // Asked for a window of our own that is never shown: the program's windows are not made before
  // Qt shows them, so that Qt still places them by their frame.
  const Window root = DefaultRootWindow(display);
  const Window window = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = request;
  event.xclient.format = 32;
  XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
  // The answer is a property on the window; Qt reads the connection's events, so the property is polled.
  bool found = false;
  const QDeadlineTimer deadline(timeoutMs);
  while (!found && !deadline.hasExpired()) {
    found = ReadFrameExtents(display, window, extents, left, right, top, bottom);
    if (!found) QThread::msleep(5);
  }
  XDestroyWindow(display, window);
  XFlush(display);
  return found;
}

}  // namespace platform::x11

#else

namespace platform::x11 {

bool KeyLevels(std::uint32_t, std::uint32_t, std::uint32_t, char32_t&, char32_t&) {
  return false;
}

bool FrameExtents(int, int&, int&, int&, int&) {
  return false;
}

bool ClipboardOwner(TClipboardOwner&) {
  return false;
}

}  // namespace platform::x11

#endif
