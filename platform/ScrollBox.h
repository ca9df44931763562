#pragma once

#include <QPoint>
#include <QPointer>
#include <QScrollArea>
#include <functional>

namespace platform {

// A scrolled area holding one control at a fixed offset. The scroll range reaches to the control's
// right and bottom edges, so a control placed at a negative offset has its left part out of reach.
// Setting a scroll bar's position clamps it into the range; both bars follow their thumb while it
// is dragged.
//
// Scrolling moves the control itself, and an opaque control (one that paints every pixel, such as a
// paint box) is moved by moving its pixels on the screen: only what comes into view is painted, later,
// unless a repaint at once follows. The scroll area's own widget only spans the range; it is never shown.
class TScrollBox : public QScrollArea {
public:
  explicit TScrollBox(QWidget* parent = nullptr);

  // Puts control at (x, y) of the scrolled area.
  void PlaceControl(QWidget* control, int x, int y);

  int ClientWidth() const;
  int ClientHeight() const;
  QScrollBar* HorzScrollBar() const { return horizontalScrollBar(); }
  QScrollBar* VertScrollBar() const { return verticalScrollBar(); }

  // Sets both scroll bars, each clamped into its range, and moves the control once for both.
  void ScrollTo(int x, int y);

  // Called whenever the content is about to scroll, whatever made it scroll, before any of it moves.
  std::function<void()> OnScroll;

protected:
  void scrollContentsBy(int dx, int dy) override;

private:
  QPointer<QWidget> Control_;
  QPoint Offset_;
  // Set while the first of two positions is set: the control moves with the second.
  bool HoldMove_ = false;
};

}  // namespace platform
