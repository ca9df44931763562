#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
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

// Keeps the text that another running program puts into the clipboard alive after that program has
// ended. On X11 the clipboard's text lives in the program that put it there, which hands it to each
// reader; once that program has ended, and no clipboard manager has taken a copy, the clipboard is
// empty. While it lives, the keeper notes each text that program puts there, read at once while the
// program can still hand it over; TakeOver() then puts the last one back as this program's own.
// Elsewhere the system keeps a copy of the text itself, and the keeper does nothing.
class TClipboardKeeper : public QObject {
public:
  explicit TClipboardKeeper(qint64 processId);

  // Puts the last text the program put into the clipboard back there, as this program's text, if
  // the clipboard is still that program's or nobody's: a text another program has put there since
  // stays. Raises EClipboardError when the clipboard cannot be taken over. Call once the program
  // has ended.
  void TakeOver();

private:
  void ClipboardChanged();

  qint64 ProcessId_;
  // The last text the program put into the clipboard, and the window it served it from; none once
  // another program has put something there since.
  std::optional<QString> Text_;
  std::uint32_t Owner_ = 0;
};

}  // namespace platform
