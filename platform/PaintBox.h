#pragma once

#include <QWidget>
#include <functional>

namespace platform {

// A drawing surface whose painting and mouse input are handed to the window's handlers. The
// handlers run behind the error boundary.
class TPaintBox : public QWidget {
public:
  explicit TPaintBox(QWidget* parent = nullptr);

  std::function<void(QPainter& canvas, const QRect& dirty)> OnPaint;
  std::function<void(Qt::KeyboardModifiers shift, Qt::MouseButtons buttons, int x, int y)> OnMouseMove;
  std::function<void(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)> OnMouseDown;
  std::function<void(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)> OnMouseUp;

  // Repaints at once, before returning.
  void Refresh() { repaint(); }
  // Schedules a repaint for the next pass of the event loop.
  void Invalidate() { update(); }

protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace platform
