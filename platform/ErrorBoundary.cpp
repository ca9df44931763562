#include "platform/ErrorBoundary.h"

namespace platform {

namespace {

bool laterPending = false;

}  // namespace

void ShowErrorTextLater(const QString& text) {
  if (laterPending || QCoreApplication::instance() == nullptr) return;
  laterPending = true;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [text] {
        ShowErrorBox(text);
        laterPending = false;
      },
      Qt::QueuedConnection);
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  bool handled = true;
  RunBehindBoundary([&] { handled = QApplication::notify(receiver, event); }, &ShowErrorTextLater);
  return handled;
}

}  // namespace platform
