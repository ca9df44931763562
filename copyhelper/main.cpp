#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>

#include "copyhelper/Desktop.h"
#include "copyhelper/Unit1.h"

namespace {

// Without any display Qt would abort with a message few users understand.
bool DisplayAvailable() {
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
#else
  return true;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (!DisplayAvailable()) {
    std::fputs("Panoclip: Keine grafische Anzeige gefunden (DISPLAY ist nicht gesetzt).\n",
               stderr);
    return 2;
  }
  panoclip::TApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Panoclip"));
  // Qt's own texts (the list's context menu) in German, like every other text of the program.
  QTranslator translator;
  if (translator.load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&translator);
  }
  TForm1 form;
  form.show();
  return QApplication::exec();
}
