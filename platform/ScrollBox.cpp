#include "platform/ScrollBox.h"

#include <QScrollBar>

namespace platform {

TScrollBox::TScrollBox(QWidget* parent) : QScrollArea(parent) {
  setWidgetResizable(false);
  setFrameShape(QFrame::StyledPanel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  horizontalScrollBar()->setTracking(true);
  verticalScrollBar()->setTracking(true);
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
