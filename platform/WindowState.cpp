#include "platform/WindowState.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "platform/NativeX11.h"

namespace platform {

namespace {

constexpr int kExposeWaitMs = 2000;
// How long a window manager may take to tell the frame it will draw.
constexpr int kFrameWaitMs = 500;

}  // namespace

void ShowMaximized(QWidget& window) {
  window.showMaximized();
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  QWindow* handle = window.windowHandle();
  if (handle == nullptr) return;
  // A window manager maximises the window before it first appears; without one it appears at its
  // restored size.
  const QDeadlineTimer deadline(kExposeWaitMs);
  while (!handle->isExposed() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  QCoreApplication::processEvents();
  const QRect available = window.screen()->availableGeometry();
  if (window.isMaximized() && window.frameGeometry().size() != available.size()) handle->setGeometry(available);
}

void SetOuterSize(QWidget& window, const QSize& outer) {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
  QMargins frame;
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    // The X server tells a window's frame only once it is shown; the window manager estimates it
    // beforehand. The window itself is not made yet, so that the position given before showing it
    // still places its frame.
    if (x11::FrameExtents(kFrameWaitMs, left, right, top, bottom)) frame = QMargins(left, top, right, bottom);
  } else {
    // Elsewhere the native window knows its frame from the moment it is made.
    window.winId();
    if (const QWindow* handle = window.windowHandle()) frame = handle->frameMargins();
  }
  window.resize(outer.shrunkBy(frame));
}

}  // namespace platform
