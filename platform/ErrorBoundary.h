#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <utility>

#include "platform/Dialogs.h"

namespace platform {

// The application's default error handler is ShowErrorBox: it shows the text of an exception that
// left an event handler in a message box, and the program goes on with whatever the handler had
// already changed.

// Shows the error box after the current event has been handled. Used where a modal box
// must not open, such as inside a paint event; one box at a time, as a failing paint fails again
// on every repaint.
void ShowErrorTextLater(const QString& text);

// Runs a handler and shows the text of an exception that leaves it. Returns false when it ended by
// an exception.
template <class Handler>
bool RunBehindBoundary(Handler&& handler, void (*show)(const QString&)) noexcept {
  try {
    std::forward<Handler>(handler)();
    return true;
  } catch (const std::exception& error) {
    show(QString::fromUtf8(error.what()));
  } catch (...) {
    show(QStringLiteral("Unbekannter Fehler"));
  }
  return false;
}

// Runs an event handler behind the error boundary.
template <class Handler>
bool Guarded(Handler&& handler) noexcept {
  return RunBehindBoundary(std::forward<Handler>(handler), &ShowErrorBox);
}

// Like Guarded, for paint events: the message is shown once the paint is over.
template <class Handler>
bool GuardedPaint(Handler&& handler) noexcept {
  return RunBehindBoundary(std::forward<Handler>(handler), &ShowErrorTextLater);
}

// Application object whose event dispatch is the last line of the error boundary: no exception
// ever reaches Qt's event loop, even from a handler that forgot its own guard. It hands Qt only the
// program's name of the command line: the program reads no arguments, and Qt's own options must not
// change it either.
class TApplication : public QApplication {
public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace platform
