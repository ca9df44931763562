#pragma once

#include <QString>
#include <functional>
#include <stdexcept>

namespace platform {

// The clipboard is held by another program, or there is none to open.
class EClipboardError : public std::runtime_error {
public:
  EClipboardError() : std::runtime_error("Zwischenablage kann nicht geöffnet werden") {}
};

// Replacement of the system clipboard for tests: when set, it is called instead (and may raise
// EClipboardError to play a clipboard that cannot be opened).
struct TClipboardHooks {
  std::function<void(const QString& text)> SetText;
};

TClipboardHooks& ClipboardHooks();

// Puts the text into the system clipboard (not the X11 selection) as plain text, replacing
// everything the clipboard held; an empty text too. Raises EClipboardError when the clipboard
// cannot be taken over. On X11 and Wayland the text is handed to readers through this program's
// event loop for as long as it owns the clipboard.
void SetClipboardText(const QString& text);

}  // namespace platform
