#pragma once

#include <QEvent>
#include <QPointer>

class QKeyEvent;
class QWidget;

namespace platform {

// Key preview for a window that watches key events with an application-wide event filter: tells
// which of the filter's sightings of a key event is its first one. Qt hands a key event that a
// widget leaves unaccepted on to that widget's parent, and the filter sees the event again at each.
// Which widget has the focus does not tell the first sighting apart, because the window's own key
// command may have moved the focus meanwhile (disabling the focused control takes the focus away
// from it, and the window then receives the event once more on its way up).
class TKeyPreview {
public:
  // True for the first sighting of a key event; false when receiver is the parent of the widget at
  // which the same event was last seen, i.e. when the event is passing up the widget tree.
  bool FirstSighting(const QKeyEvent& event, const QWidget* receiver);

private:
  const QEvent* Event_ = nullptr;
  QEvent::Type Type_ = QEvent::None;
  int Key_ = 0;
  quint64 Timestamp_ = 0;
  QPointer<const QWidget> Receiver_;
};

}  // namespace platform
