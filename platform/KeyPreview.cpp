#include "platform/KeyPreview.h"

#include <QKeyEvent>
#include <QWidget>

namespace platform {

bool TKeyPreview::FirstSighting(const QKeyEvent& event, const QWidget* receiver) {
  // An event object may be reused for the next key (events sent from the stack often are), so the
  // address alone does not identify it; what it carries and where it is must match as well.
  const bool passingUp = &event == Event_ && event.type() == Type_ && event.key() == Key_ &&
                         event.timestamp() == Timestamp_ && Receiver_ != nullptr &&
                         receiver == Receiver_->parentWidget();
  Event_ = &event;
  Type_ = event.type();
  Key_ = event.key();
  Timestamp_ = event.timestamp();
  Receiver_ = receiver;
  return !passingUp;
}

}  // namespace platform
