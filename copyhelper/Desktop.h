#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>
#include <stdexcept>
#include <utility>

// What the copy helper needs of the desktop: the clipboard's text, the default beep, and the error
// boundary that shows a failure in a message box and goes on.

namespace panoclip {

// The clipboard is held by another program, or there is none to open.
class EClipboardError : public std::runtime_error {
public:
  EClipboardError() : std::runtime_error("Zwischenablage kann nicht geöffnet werden") {}
};

// Replacements for tests and scripted runs: each hook that is set is called instead.
struct TDesktopHooks {
  std::function<void(const QString& text)> ErrorBox;
  std::function<void()> Beep;
  std::function<QString()> ClipboardText;
  std::function<void(const QString& text)> SetClipboardText;
};

TDesktopHooks& DesktopHooks();

// The plain text of the system clipboard (not the X11 selection); empty when it holds no text.
// Raises EClipboardError when there is no clipboard to read.
QString ClipboardText();

// Puts the text into the system clipboard as plain text, replacing everything it held. Raises
// EClipboardError when the clipboard cannot be taken over.
void SetClipboardText(const QString& text);

// The system's default beep.
void Beep();

// The error message box: error icon, the text as plain text, one "OK" button.
void ShowErrorBox(const QString& text);

// Runs an event handler and shows the text of an exception that leaves it. Returns false when it
// ended by an exception.
template <class Handler>
bool Guarded(Handler&& handler) noexcept {
  try {
    std::forward<Handler>(handler)();
    return true;
  } catch (const std::exception& error) {
    ShowErrorBox(QString::fromUtf8(error.what()));
  } catch (...) {
    ShowErrorBox(QStringLiteral("Unbekannter Fehler"));
  }
  return false;
}

// Application object whose event dispatch is the last line of the error boundary: an exception
// that a handler let through is shown once the event is over, and never reaches Qt's event loop.
class TApplication : public QApplication {
public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace panoclip
