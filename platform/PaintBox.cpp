#include "platform/PaintBox.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>

#include "platform/ErrorBoundary.h"

namespace platform {

namespace {

int PixelX(const QMouseEvent* event) {
  return static_cast<int>(std::floor(event->position().x()));
}

int PixelY(const QMouseEvent* event) {
  return static_cast<int>(std::floor(event->position().y()));
}

}  // namespace

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  // Every paint covers its whole area, so Qt need not clear it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
}

void TPaintBox::paintEvent(QPaintEvent* event) {
  if (!OnPaint) return;
  QPainter painter(this);
  const QRect dirty = event->rect();
  GuardedPaint([&] { OnPaint(painter, dirty); });
}

void TPaintBox::mouseMoveEvent(QMouseEvent* event) {
  if (OnMouseMove) Guarded([&] { OnMouseMove(event->modifiers(), event->buttons(), PixelX(event), PixelY(event)); });
}

void TPaintBox::mousePressEvent(QMouseEvent* event) {
  if (OnMouseDown) Guarded([&] { OnMouseDown(event->button(), event->modifiers(), PixelX(event), PixelY(event)); });
}

void TPaintBox::mouseReleaseEvent(QMouseEvent* event) {
  if (OnMouseUp) Guarded([&] { OnMouseUp(event->button(), event->modifiers(), PixelX(event), PixelY(event)); });
}

}  // namespace platform
