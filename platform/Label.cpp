#include "platform/Label.h"

#include <QEvent>
#include <QFontMetrics>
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
