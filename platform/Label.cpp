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
  if (event->type() == QEvent::FontChange) UpdateToolTip();
}

void TLabel::UpdateToolTip() {
  const int room = contentsRect().width() - 2 * std::max(0, margin());
  const bool fits = fontMetrics().horizontalAdvance(text()) <= room;
  const QString tip = fits ? QString() : text();
  if (toolTip() != tip) setToolTip(tip);
}

}  // namespace platform
