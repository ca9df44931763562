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

namespace {

// What Qt gets of the command line: the program's name alone, in storage that outlives the
// application object, as Qt requires. No argument of the command line is read, Qt's own options
// (-reverse, -style, -stylesheet, ...) included.
int& OneArgument() {
  static int count = 1;
  return count;
}

char** ProgramNameOnly(int argc, char** argv) {
  static char empty[] = "";
  static char* arguments[] = {empty, nullptr};
  if (argc > 0 && argv != nullptr && argv[0] != nullptr) arguments[0] = argv[0];
  return arguments;
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(OneArgument(), ProgramNameOnly(argc, argv)) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  bool handled = true;
  RunBehindBoundary([&] { handled = QApplication::notify(receiver, event); }, &ShowErrorTextLater);
  return handled;
}

}  // namespace platform
