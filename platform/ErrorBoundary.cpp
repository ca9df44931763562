#include "platform/ErrorBoundary.h"

#include <QPointer>

#include "platform/Dialogs.h"

namespace platform {

namespace {

// A paint that fails fails again on every repaint; one pending box at a time is enough.
bool laterPending = false;

}  // namespace

void ShowException(const std::exception& error) {
  ShowErrorBox(QString::fromUtf8(error.what()));
}

void ShowUnknownException() {
  ShowErrorBox(QStringLiteral("Unbekannter Fehler"));
}

void ShowExceptionLater(const std::exception& error) {
  if (laterPending || QCoreApplication::instance() == nullptr) return;
  laterPending = true;
  const QString text = QString::fromUtf8(error.what());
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
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowExceptionLater(error);
  } catch (...) {
    ShowUnknownException();
  }
  return true;
}

}  // namespace platform
