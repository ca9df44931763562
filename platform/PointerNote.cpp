#include "platform/PointerNote.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QToolTip>
#include <algorithm>

namespace platform {

namespace {

// Pixels from the pointer's hot spot to the note's top left corner: below and right of a pointer arrow.
constexpr int kOffsetX = 16;
constexpr int kOffsetY = 20;
// The note's widest text before it breaks lines.
constexpr int kMaxWidth = 440;

}  // namespace

TPointerNote::TPointerNote(QWidget* owner)
    : QLabel(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                        Qt::WindowDoesNotAcceptFocus) {
  setObjectName(QStringLiteral("PointerNote"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  // The survey's texts are shown as they are, never as markup.
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setPalette(QToolTip::palette());
  setFont(QToolTip::font());
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setMargin(4);
  Timer_.setSingleShot(true);
  connect(&Timer_, &QTimer::timeout, this, &QWidget::hide);
}

void TPointerNote::ShowText(const QString& text, int milliseconds) {
  setText(text);
  setMaximumWidth(kMaxWidth);
  adjustSize();
  resize(std::min(width(), kMaxWidth), heightForWidth(std::min(width(), kMaxWidth)));
  const QPoint pointer = QCursor::pos();
  QPoint place = pointer + QPoint(kOffsetX, kOffsetY);
  // On the pointer's screen: left of the pointer where the note would run off the right edge, above it at the
  // bottom.
  if (const QScreen* screen = QGuiApplication::screenAt(pointer)) {
    const QRect area = screen->availableGeometry();
    if (place.x() + width() > area.right()) place.setX(std::max(area.left(), pointer.x() - kOffsetX - width()));
    if (place.y() + height() > area.bottom()) place.setY(std::max(area.top(), pointer.y() - kOffsetY - height()));
  }
  move(place);
  show();
  raise();
  Timer_.start(milliseconds);
}

}  // namespace platform
