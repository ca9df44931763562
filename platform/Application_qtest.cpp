#include <QStyle>
#include <QtTest>

#include <cstring>

#include "platform/ErrorBoundary.h"

// The application object is made here from a command line full of Qt's own options: none of them may
// reach Qt. (The program reads no command-line arguments at all.)

namespace {

char gProgram[] = "Panolot";
char gReverse[] = "-reverse";
char gStyle[] = "-style";
char gStyleName[] = "windows";
char gStyleSheet[] = "-stylesheet";
char gStyleSheetFile[] = "/nonexistent/look.qss";
char gPlatform[] = "-platform";
char gPlatformName[] = "minimal";
char gOther[] = "project.txt";

}  // namespace

class ApplicationTest : public QObject {
  Q_OBJECT

private slots:
  void qtGetsOnlyTheProgramName() {
    QCOMPARE(QCoreApplication::arguments(), QStringList{QStringLiteral("Panolot")});
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    QCOMPARE(qApp->styleSheet(), QString());
    QVERIFY(QApplication::style()->name().compare(QStringLiteral("windows"), Qt::CaseInsensitive) != 0);
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
  }
};

int main(int argc, char** argv) {
  // The test runner takes its own options (a test function's name, -o ...) from the real command line.
  char* arguments[] = {gProgram,      gReverse,  gStyle,        gStyleName, gStyleSheet,
                       gStyleSheetFile, gPlatform, gPlatformName, gOther,     nullptr};
  int count = static_cast<int>(std::size(arguments)) - 1;
  platform::TApplication application(count, arguments);
  ApplicationTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "Application_qtest.moc"
