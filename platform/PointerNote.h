#pragma once

#include <QLabel>
#include <QTimer>

namespace platform {

// A short note beside the mouse pointer in the look of a tooltip, which goes by itself after a while. It takes
// neither the keyboard nor the mouse: the pointer moves and clicks on through it to what lies below.
class TPointerNote : public QLabel {
public:
  explicit TPointerNote(QWidget* owner);

  // Shows the text beside where the pointer is now, on the pointer's screen, for the given time; a note shown
  // before goes.
  void ShowText(const QString& text, int milliseconds);

  // The time the note stays, as last asked for.
  int Duration() const { return Timer_.interval(); }

private:
  QTimer Timer_;
};

}  // namespace platform
