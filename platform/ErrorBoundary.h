#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <utility>

namespace platform {

// The application's default error handler: shows the text of an exception that left an event
// handler in a message box; the program goes on with whatever the handler had already changed.
void ShowException(const std::exception& error);
void ShowUnknownException();

// The same, but shows the box after the current event has been handled. Used where a modal box
// must not open, such as inside a paint event.
void ShowExceptionLater(const std::exception& error);

// Runs an event handler behind the error boundary. Returns false when it ended by an exception.
template <class Handler>
bool Guarded(Handler&& handler) noexcept {
  try {
    std::forward<Handler>(handler)();
    return true;
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowUnknownException();
  }
  return false;
}

// Like Guarded, for paint events: the message is shown once the paint is over.
template <class Handler>
bool GuardedPaint(Handler&& handler) noexcept {
  try {
    std::forward<Handler>(handler)();
    return true;
  } catch (const std::exception& error) {
    ShowExceptionLater(error);
  } catch (...) {
    ShowUnknownException();
  }
  return false;
}

// Application object whose event dispatch is the last line of the error boundary: no exception
// ever reaches Qt's event loop, even from a handler that forgot its own guard.
class TApplication : public QApplication {
public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace platform
