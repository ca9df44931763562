#pragma once

#include <QScrollArea>

namespace platform {

// A scrolled area holding one control at a fixed offset. The scroll range reaches to the control's
// right and bottom edges, so a control placed at a negative offset has its left part out of reach.
// Setting a scroll bar's position clamps it into the range; both bars follow their thumb while it
// is dragged.
class TScrollBox : public QScrollArea {
public:
  explicit TScrollBox(QWidget* parent = nullptr);

  // Puts control at (x, y) of the scrolled area.
  void PlaceControl(QWidget* control, int x, int y);

  int ClientWidth() const;
  int ClientHeight() const;
  QScrollBar* HorzScrollBar() const { return horizontalScrollBar(); }
  QScrollBar* VertScrollBar() const { return verticalScrollBar(); }
};

}  // namespace platform
