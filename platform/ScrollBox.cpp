#include "platform/ScrollBox.h"

#include "platform/ErrorBoundary.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>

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

// A scroll bar that, when only its position changes, repaints just where the thumb was and where it
// is now: the rest of the bar looks the same at any position, and a view scrolls on every pointer
// move. The plain style covers every pixel of the bar, so the widgets behind it need no repaint.
class TViewScrollBar : public QScrollBar {
public:
  explicit TViewScrollBar(Qt::Orientation orientation) : QScrollBar(orientation) {}

protected:
  bool event(QEvent* event) override {
    const bool handled = QScrollBar::event(event);
    // Polishing by a style clears the attribute again.
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
      setAttribute(Qt::WA_OpaquePaintEvent);
    return handled;
  }

  void paintEvent(QPaintEvent* event) override {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QStyle* barStyle = style();
    PaintedThumb_ = barStyle->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    // A pressed or hovered part may be drawn differently, which only the base class knows about.
    if (Pressed_ || underMouse()) {
      QScrollBar::paintEvent(event);
      return;
    }
    // Each part draws within its own rectangle: those outside the repainted area are left out.
    const QRect dirty = event->rect();
    QStyle::SubControls parts = QStyle::SC_None;
    for (const QStyle::SubControl part :
         {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarAddPage,
          QStyle::SC_ScrollBarSubPage, QStyle::SC_ScrollBarFirst, QStyle::SC_ScrollBarLast, QStyle::SC_ScrollBarSlider,
          QStyle::SC_ScrollBarGroove}) {
      if (barStyle->subControlRect(QStyle::CC_ScrollBar, &option, part, this).intersects(dirty)) parts |= part;
    }
    option.subControls = parts;
    QPainter painter(this);
    barStyle->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
  }

  void mousePressEvent(QMouseEvent* event) override {
    Pressed_ = true;
    QScrollBar::mousePressEvent(event);
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    QScrollBar::mouseReleaseEvent(event);
    Pressed_ = event->buttons() != Qt::NoButton;
    update();
  }

  void sliderChange(SliderChange change) override {
    if (change != SliderValueChange || PaintedThumb_.isNull()) {
      QScrollBar::sliderChange(change);
      return;
    }
    // Any thumb place between the last paint and now is still in the pending region. A value that moves the
    // thumb by less than a pixel changes nothing on the screen.
    const QRect thumb = Thumb();
    if (thumb != PaintedThumb_) update(PaintedThumb_.united(thumb));
  }

private:
  QRect Thumb() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
  }

  QRect PaintedThumb_;
  bool Pressed_ = false;
};

}  // namespace

TScrollBox::TScrollBox(QWidget* parent) : QScrollArea(parent) {
  setWidgetResizable(false);
  setFrameShape(QFrame::StyledPanel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBar(new TViewScrollBar(Qt::Horizontal));
  setVerticalScrollBar(new TViewScrollBar(Qt::Vertical));
  for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
    bar->setTracking(true);
    if (QStyle* style = ScrollBarStyle()) bar->setStyle(style);
  }
  // Spans the scroll range; the control is not in it but in the viewport, where each scroll moves it.
  auto* extent = new QWidget;
  setWidget(extent);
  extent->hide();
}

void TScrollBox::PlaceControl(QWidget* control, int x, int y) {
  Control_ = control;
  Offset_ = QPoint(x, y);
  control->setParent(viewport());
  control->move(Offset_ - QPoint(HorzScrollBar()->value(), VertScrollBar()->value()));
  widget()->resize(std::max(0, x + control->width()), std::max(0, y + control->height()));
  control->show();
}

void TScrollBox::ScrollTo(int x, int y) {
  QScrollBar* horz = HorzScrollBar();
  QScrollBar* vert = VertScrollBar();
  const bool both = std::clamp(x, horz->minimum(), horz->maximum()) != horz->value() &&
                    std::clamp(y, vert->minimum(), vert->maximum()) != vert->value();
  HoldMove_ = both;
  try {
    horz->setValue(x);
  } catch (...) {
    HoldMove_ = false;
    throw;
  }
  HoldMove_ = false;
  vert->setValue(y);
}

void TScrollBox::scrollContentsBy(int dx, int dy) {
  // The second position's scroll moves the control for both.
  if (HoldMove_) return;
  if (OnScroll) Guarded([this] { OnScroll(); });
  QScrollArea::scrollContentsBy(dx, dy);
  if (Control_) Control_->move(Offset_ - QPoint(HorzScrollBar()->value(), VertScrollBar()->value()));
}

int TScrollBox::ClientWidth() const {
  return viewport()->width();
}

int TScrollBox::ClientHeight() const {
  return viewport()->height();
}

}  // namespace platform
