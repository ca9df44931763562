#include "platform/ScrollBox.h"

#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>

namespace platform {

namespace {

// The views scroll on every pointer move in point entry. Qt's default style paints its scroll bars
// through a thread pool, whose hand-over costs more than the rest of a move's repaints; the plain
// "Windows" style paints them directly.
QStyle* ScrollBarStyle() {
  // Created once and kept for the whole run, like the application's own style.
  static QStyle* style = QStyleFactory::create(QStringLiteral("Windows"));
  return style;
}

}  // namespace

TScrollBox::TScrollBox(QWidget* parent) : QScrollArea(parent) {
  setWidgetResizable(false);
  setFrameShape(QFrame::StyledPanel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
    bar->setTracking(true);
    if (QStyle* style = ScrollBarStyle()) bar->setStyle(style);
  }
  auto* area = new QWidget;
  area->setAutoFillBackground(true);
  setWidget(area);
}

void TScrollBox::PlaceControl(QWidget* control, int x, int y) {
  QWidget* area = widget();
  control->setParent(area);
  control->move(x, y);
  area->resize(std::max(0, x + control->width()), std::max(0, y + control->height()));
  control->show();
}

int TScrollBox::ClientWidth() const {
  return viewport()->width();
}

int TScrollBox::ClientHeight() const {
  return viewport()->height();
}

}  // namespace platform
