#include "platform/PaintBox.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <cmath>

#include "platform/ErrorBoundary.h"

namespace platform {

namespace {

// The paint box that holds the pointer while the left button is down: it gets every move and button
// event, wherever the pointer is. Only the left button captures the pointer; Qt holds it for any
// button, so events that Qt sends here for another button are passed to the paint box under the
// pointer instead.
QPointer<TPaintBox> gCapture;

int Pixel(qreal coordinate) {
  return static_cast<int>(std::floor(coordinate));
}

// The paint box under a point of the screen in the window of widget, or none.
TPaintBox* BoxUnder(const QWidget& widget, const QPointF& global) {
  QWidget* window = widget.window();
  return dynamic_cast<TPaintBox*>(window->childAt(window->mapFromGlobal(global).toPoint()));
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
  const QRegion& dirty = event->region();
  GuardedPaint([&] { OnPaint(painter, dirty); });
}

void TPaintBox::RepaintNow(const QRegion& area) {
  if (!area.isEmpty()) {
    repaint(area);
    return;
  }
  // Qt has asked its window to bring the pending parts to the screen later; that happens now instead.
  QCoreApplication::sendPostedEvents(window(), QEvent::UpdateRequest);
}

TPaintBox* TPaintBox::Receiver(const QMouseEvent& event) {
  const bool press = event.type() == QEvent::MouseButtonPress || event.type() == QEvent::MouseButtonDblClick;
  const bool leftRelease = event.type() == QEvent::MouseButtonRelease && event.button() == Qt::LeftButton;
  const bool leftHeld = event.buttons().testFlag(Qt::LeftButton) || leftRelease;
  // A left press starts a new capture; a capture whose release went elsewhere (to a message box) has ended.
  if (gCapture && leftHeld && !(press && event.button() == Qt::LeftButton)) return gCapture.data();
  // Without any button held Qt sends a move to the widget under the pointer.
  if (event.type() == QEvent::MouseMove && event.buttons() == Qt::NoButton) return this;
  return BoxUnder(*this, event.globalPosition());
}

void TPaintBox::mouseMoveEvent(QMouseEvent* event) {
  TPaintBox* receiver = Receiver(*event);
  if (receiver == nullptr || !receiver->OnMouseMove) return;
  const QPointF at = receiver->mapFromGlobal(event->globalPosition());
  Guarded([&] { receiver->OnMouseMove(event->modifiers(), event->buttons(), Pixel(at.x()), Pixel(at.y())); });
}

void TPaintBox::mousePressEvent(QMouseEvent* event) {
  TPaintBox* receiver = Receiver(*event);
  if (receiver == nullptr) return;
  if (event->button() == Qt::LeftButton) gCapture = receiver;
  if (!receiver->OnMouseDown) return;
  const QPointF at = receiver->mapFromGlobal(event->globalPosition());
  Guarded([&] { receiver->OnMouseDown(event->button(), event->modifiers(), Pixel(at.x()), Pixel(at.y())); });
}

void TPaintBox::mouseReleaseEvent(QMouseEvent* event) {
  TPaintBox* receiver = Receiver(*event);
  if (event->button() == Qt::LeftButton) gCapture = nullptr;
  if (receiver == nullptr || !receiver->OnMouseUp) return;
  const QPointF at = receiver->mapFromGlobal(event->globalPosition());
  Guarded([&] { receiver->OnMouseUp(event->button(), event->modifiers(), Pixel(at.x()), Pixel(at.y())); });
}

}  // namespace platform
