#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>

#include "mainwindow/ChangeRecorder.h"
#include "mainwindow/Unit1.h"
#include "platform/ErrorBoundary.h"
#include "platform/FileNames.h"
#include "platform/WindowState.h"

namespace {

// Without any display Qt would abort with a message few users understand.
bool DisplayAvailable() {
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
  const char* platformName = std::getenv("QT_QPA_PLATFORM");
  if (platformName != nullptr && *platformName != '\0') return true;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
#else
  return true;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (!DisplayAvailable()) {
    std::fputs(
        "Panolot: Keine grafische Anzeige gefunden (DISPLAY ist nicht gesetzt).\n"
        "Panolot auf einem Desktop starten, oder mit einer virtuellen Anzeige:  xvfb-run -a ./Panolot\n",
        stderr);
    return 2;
  }
  platform::TApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Panolot"));
  // The icon of the windows, and the desktop entry the desktop shows them under.
  QIcon icon;
  for (int size : {16, 32, 48, 256}) icon.addFile(QStringLiteral(":/icons/panolot-%1.png").arg(size));
  QApplication::setWindowIcon(icon);
  QGuiApplication::setDesktopFileName(QStringLiteral("panolot"));
  // Qt's own dialog texts in German, like every other text of the program.
  QTranslator translator;
  if (translator.load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&translator);
  }
  // The crash journal lives in the user's data folder for the program.
  JournalFolderHook() = [] { return platform::UserDataFolder(); };
  TForm1 form;
  platform::ShowMaximized(form);
  return QApplication::exec();
}
