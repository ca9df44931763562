#include "platform/Label.h"

#include <QEvent>
#include <QFontMetrics>
#include <algorithm>

namespace platform {

TLabel::TLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setText(text);
}

void TLabel::setText(const QString& text) {
  QLabel::setText(text);
  UpdateToolTip();
}

void TLabel::paintEvent(QPaintEvent* event) {
  UpdateToolTip();
  QLabel::paintEvent(event);
}

void TLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  UpdateToolTip();
}

void TLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) UpdateToolTip(true);
}

void TLabel::UpdateToolTip(bool fontChanged) {
  const int room = contentsRect().width() - 2 * std::max(0, margin());
  // The same text in the same room: the tooltip is already right, unless someone else has set it.
  if (!fontChanged && room == MeasuredRoom_ && text() == MeasuredText_ &&
      toolTip() == (MeasuredFits_ ? QString() : MeasuredText_)) {
    return;
  }
  MeasuredText_ = text();
  MeasuredRoom_ = room;
  const bool fits = fontMetrics().horizontalAdvance(text()) <= room;
  MeasuredFits_ = fits;
  const QString tip = fits ? QString() : text();
  if (toolTip() != tip) setToolTip(tip);
}

}  // namespace platform
