#include "platform/Label.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

namespace platform {

TLabel::TLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setText(text);
}

bool TLabel::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) UpdateToolTip();
  return QLabel::event(event);
}

bool TLabel::IsPlainLine() const {
  return frameWidth() == 0 && margin() == 0 && indent() <= 0 && !wordWrap() &&
         alignment() == (Qt::AlignLeft | Qt::AlignVCenter) && layoutDirection() == Qt::LeftToRight && isEnabled() &&
         buddy() == nullptr && !text().isRightToLeft() &&
         std::all_of(text().cbegin(), text().cend(), [](QChar c) { return c.isPrint(); });
}

// The cursor labels get a new text on every pointer move; QLabel lays each one out into lines before
// drawing it. One line is drawn from its baseline instead, where QLabel would put it: centred by the
// height of the font's ascent and descent.
void TLabel::paintEvent(QPaintEvent* event) {
  if (!IsPlainLine()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  const QRectF room = contentsRect();
  const QFontMetricsF metrics(font());
  const qreal baseline = room.y() + (room.height() - (metrics.ascent() + metrics.descent())) / 2 + metrics.ascent();
  painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
  painter.drawText(QPointF(room.x(), baseline), text());
}

void TLabel::UpdateToolTip() {
  const int room = contentsRect().width() - 2 * std::max(0, margin());
  // The same text in the same room and font: the tooltip is already right, unless someone else has set it.
  if (room == MeasuredRoom_ && text() == MeasuredText_ && font() == MeasuredFont_ &&
      toolTip() == (MeasuredFits_ ? QString() : MeasuredText_)) {
    return;
  }
  MeasuredText_ = text();
  MeasuredRoom_ = room;
  MeasuredFont_ = font();
  MeasuredFits_ = fontMetrics().horizontalAdvance(text()) <= room;
  const QString tip = MeasuredFits_ ? QString() : text();
  if (toolTip() != tip) setToolTip(tip);
}

}  // namespace platform
