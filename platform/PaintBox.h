#pragma once

#include <QWidget>
#include <functional>

class QMouseEvent;

namespace platform {

// A drawing surface whose painting and mouse input are handed to the window's handlers. The
// handlers run behind the error boundary. Pressing the left button captures the pointer: until it is
// released, the paint box gets every move, also beyond its edges. The other buttons do not capture it:
// while only they are held, moves go to the paint box under the pointer (none over other controls).
class TPaintBox : public QWidget {
public:
  explicit TPaintBox(QWidget* parent = nullptr);

  // Draws the region being repainted, which the painter is clipped to.
  std::function<void(QPainter& canvas, const QRegion& dirty)> OnPaint;
  std::function<void(Qt::KeyboardModifiers shift, Qt::MouseButtons buttons, int x, int y)> OnMouseMove;
  std::function<void(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)> OnMouseDown;
  std::function<void(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)> OnMouseUp;

  // Repaints at once, before returning.
  void Refresh() { repaint(); }
  // Repaints area at once, before returning, together with every repaint already pending in the window
  // (such as the parts a scroll has brought into view); with an empty area only those.
  void RepaintNow(const QRegion& area);
  // Schedules a repaint for the next pass of the event loop.
  void Invalidate() { update(); }

protected:
  void paintEvent(QPaintEvent* event) override;
  // The paint box whose handlers a mouse event that Qt delivered here is for; none when the pointer
  // is over no paint box and none has captured it.
  TPaintBox* Receiver(const QMouseEvent& event);
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace platform
