#include "platform/WindowState.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace platform {

namespace {

constexpr int kExposeWaitMs = 2000;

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

}  // namespace platform
