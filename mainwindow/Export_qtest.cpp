#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <optional>

#include "mainwindow/Export.h"
#include "mainwindow/Unit1.h"
#include "platform/Clipboard.h"
#include "platform/Dialogs.h"
#include "platform/StringGrid.h"
#include "tests/support/SurveyFixtures.h"

namespace {

const TPanoPoint kPoints[] = {
    {100.25, 5.5, 20, 1, 1, 1, 1},
    {45, -2.25, 12, 2, 2, 2, 2},
    {300.5, 10, 7.5, 3, 3, 3, 3},
};
const char* const kMissing = "Fehler: Panoclip nicht gefunden! Pfad:";

// A stand-in for the copy helper: records its full path, working directory and argument count in
// "<its path>.ran", then waits until the test creates "<its path>.go" (at most ten seconds), then
// runs the given ending.
const char* const kRecordingHelper =
    "printf '%s\\n%s\\n%s\\n' \"$0\" \"$(pwd -P)\" \"$#\" > \"$0.ran\"\n"
    "i=0\n"
    "while [ ! -e \"$0.go\" ] && [ $i -lt 500 ]; do sleep 0.02; i=$((i + 1)); done\n";

QString ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

}  // namespace

class ExportTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase();
  void init();
  void cleanup();

  void exportsFromTheCurrentRow_data();
  void exportsFromTheCurrentRow();
  void comesBackMaximisedHoweverTheHelperEnds_data();
  void comesBackMaximisedHoweverTheHelperEnds();
  void startsTheHelperByItsFullPathWithoutAShell();
  void missingHelper_data();
  void missingHelper();
  void clipboardThatCannotBeOpened();

private:
  void AddPoints(int count);
  void WriteHelper(const QString& dir, const QByteArray& ending);
  // Runs the export through its menu item. While it waits for the helper, notes the window's
  // state, presses F2, clicks a table row and asks the window to close, then lets the helper go on.
  void RunExport();

  std::unique_ptr<TForm1> form;
  QTemporaryDir temp;
  QString helperDir;
  QStringList messages;
  QStringList errors;
  std::optional<bool> minimisedWhileWaiting;
  std::optional<bool> closedWhileWaiting;
};

void ExportTest::initTestCase() {
  QVERIFY(temp.isValid());
  QApplication::setQuitOnLastWindowClosed(false);
}

void ExportTest::init() {
  QLocale::setDefault(QLocale(QLocale::German));
  messages.clear();
  errors.clear();
  minimisedWhileWaiting.reset();
  closedWhileWaiting.reset();
  platform::DialogHooks().ShowMessage = [this](const QString& text) { messages << text; };
  platform::DialogHooks().ErrorBox = [this](const QString& text) { errors << text; };
  static int run = 0;
  helperDir = temp.filePath(QStringLiteral("run%1").arg(++run));
  QVERIFY(QDir().mkpath(helperDir));
  CopyHelperDirectoryOverride() = (helperDir + u'/').toStdString();
  QGuiApplication::clipboard()->setText(QStringLiteral("vorher"));

  form = std::make_unique<TForm1>();
  // Aligned, so that selecting a row can project its point.
  form->FSurvey.Alignment = FlatAlignment();
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
}

void ExportTest::cleanup() {
  form.reset();
  platform::DialogHooks() = platform::TDialogHooks{};
  platform::ClipboardHooks() = platform::TClipboardHooks{};
  CopyHelperDirectoryOverride().reset();
  QLocale::setDefault(QLocale(QLocale::German));
}

void ExportTest::AddPoints(int count) {
  for (int i = 0; i < count; ++i) {
    form->FSurvey.FPoints.push_back(kPoints[i % 3]);
    form->AppendPointRow(form->FSurvey.FPoints.back());
  }
}

void ExportTest::WriteHelper(const QString& dir, const QByteArray& ending) {
  QFile file(dir + QStringLiteral("/Panoclip"));
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(QByteArray("#!/bin/sh\n") + kRecordingHelper + ending + "\n");
  file.close();
  QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void ExportTest::RunExport() {
  const QString go = helperDir + QStringLiteral("/Panoclip.go");
  QTimer::singleShot(0, form.get(), [this, go] {
    minimisedWhileWaiting = form->isMinimized();
    QTest::keyClick(form.get(), Qt::Key_F2);
    const int otherRow = form->StringGrid1->Row() == 1 ? 2 : 1;
    QTest::mouseClick(form->StringGrid1->viewport(), Qt::LeftButton, Qt::NoModifier,
                      form->StringGrid1->CellRect(1, otherRow).center());
    closedWhileWaiting = form->close();
    QFile(go).open(QIODevice::WriteOnly);
  });
  form->PunktlisteabCursorerzeugen1->trigger();
  QFile(go).open(QIODevice::WriteOnly);
}

// The list from the current row to the end goes to the clipboard through Memo1, the helper runs
// while the window waits minimised, and the window comes back maximised with the survey untouched:
// the key, the click and the close request made during the wait have come to nothing.
void ExportTest::exportsFromTheCurrentRow_data() {
  QTest::addColumn<int>("points");
  QTest::addColumn<int>("deletedRow");
  QTest::addColumn<int>("currentRow");
  QTest::addColumn<QString>("locale");
  QTest::addColumn<QString>("clipboard");
  const QString all = QStringLiteral("0:100.25 5.50 20.00\r\n1:45.00 -2.25 12.00\r\n2:300.50 10.00 7.50\r\n");
  QTest::newRow("row 1: all points") << 3 << 0 << 1 << "de" << all;
  QTest::newRow("row 1 under a decimal point") << 3 << 0 << 1 << "en" << all;
  QTest::newRow("row 2 of three") << 3 << 0 << 2 << "de"
                                  << "1:45.00 -2.25 12.00\r\n2:300.50 10.00 7.50\r\n";
  QTest::newRow("last point") << 3 << 0 << 3 << "de" << "2:300.50 10.00 7.50\r\n";
  QTest::newRow("blank row") << 3 << 0 << 4 << "de" << "";
  QTest::newRow("no points") << 0 << 0 << 1 << "de" << "";
  // The rows keep their labels .1 and .2; the indices count the points as they are now.
  QTest::newRow("after deleting the first point") << 3 << 1 << 1 << "de"
                                                  << "0:45.00 -2.25 12.00\r\n1:300.50 10.00 7.50\r\n";
}

void ExportTest::exportsFromTheCurrentRow() {
  QFETCH(int, points);
  QFETCH(int, deletedRow);
  QFETCH(int, currentRow);
  QFETCH(QString, locale);
  QFETCH(QString, clipboard);
  QLocale::setDefault(QLocale(locale == QLatin1String("de") ? QLocale::German : QLocale::English));
  AddPoints(points);
  if (deletedRow > 0) {
    form->StringGrid1->SetRow(deletedRow);
    form->Punktlschen1->trigger();
  }
  form->StringGrid1->SetRow(currentRow);
  form->Memo1->setPlainText(QStringLiteral("alter Inhalt"));
  const std::vector<TPanoPoint> pointsBefore = form->FSurvey.FPoints;
  const int selectedBefore = form->FSurvey.FSelected;
  WriteHelper(helperDir, "exit 0");

  RunExport();

  QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
  QString memoLines = clipboard;
  memoLines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (memoLines.endsWith(u'\n')) memoLines.chop(1);
  QCOMPARE(form->Memo1->toPlainText(), memoLines);
  QVERIFY(!form->Memo1->isVisible());

  const QStringList ran = ReadAll(helperDir + QStringLiteral("/Panoclip.ran")).split(u'\n');
  QCOMPARE(ran.value(0), helperDir + QStringLiteral("/Panoclip"));
  QCOMPARE(ran.value(1), QFileInfo(helperDir).canonicalFilePath());
  QCOMPARE(ran.value(2), QStringLiteral("0"));
  QCOMPARE(minimisedWhileWaiting, std::optional<bool>(true));
  QCOMPARE(closedWhileWaiting, std::optional<bool>(false));
  QVERIFY(form->isMaximized());
  QVERIFY(form->isVisible());

  QVERIFY(form->FSurvey.FPoints == pointsBefore);
  QCOMPARE(form->FSurvey.FSelected, selectedBefore);
  QCOMPARE(form->FSurvey.FMode, imIdle);
  QVERIFY(form->StringGrid1->isEnabled());
  QCOMPARE(form->StringGrid1->Row(), currentRow);
  QVERIFY(messages.isEmpty());
  QVERIFY(errors.isEmpty());
}

// The wait ends with the helper, whether it ends normally, with an error code or killed; the
// window is maximised afterwards even when it was restored to a small size before.
void ExportTest::comesBackMaximisedHoweverTheHelperEnds_data() {
  QTest::addColumn<QByteArray>("ending");
  QTest::newRow("exit code 0") << QByteArray("exit 0");
  QTest::newRow("exit code 3") << QByteArray("exit 3");
  QTest::newRow("killed") << QByteArray("kill -9 $$");
}

void ExportTest::comesBackMaximisedHoweverTheHelperEnds() {
  QFETCH(QByteArray, ending);
  form->showNormal();
  form->resize(600, 400);
  AddPoints(1);
  form->StringGrid1->SetRow(1);
  WriteHelper(helperDir, ending);
  RunExport();
  QVERIFY(QFile::exists(helperDir + QStringLiteral("/Panoclip.ran")));
  QVERIFY(form->isMaximized());
  QVERIFY(messages.isEmpty());
  QVERIFY(errors.isEmpty());
}

// Blanks, quotes and shell syntax in the directory are parts of the path, nothing more.
void ExportTest::startsTheHelperByItsFullPathWithoutAShell() {
  helperDir = temp.filePath(QStringLiteral("Pano clip $(touch injected); 'x' & \"y\""));
  QVERIFY(QDir().mkpath(helperDir));
  CopyHelperDirectoryOverride() = (helperDir + u'/').toStdString();
  WriteHelper(helperDir, "exit 0");
  RunExport();
  const QStringList ran = ReadAll(helperDir + QStringLiteral("/Panoclip.ran")).split(u'\n');
  QCOMPARE(ran.value(0), helperDir + QStringLiteral("/Panoclip"));
  QCOMPARE(ran.value(1), QFileInfo(helperDir).canonicalFilePath());
  QCOMPARE(ran.value(2), QStringLiteral("0"));
  QVERIFY(!QFile::exists(temp.filePath(QStringLiteral("injected"))));
  QVERIFY(!QFile::exists(QDir::current().filePath(QStringLiteral("injected"))));
  QVERIFY(messages.isEmpty());
}

// A helper that cannot be started: the message with the directory, and nothing else changes; the
// clipboard keeps the export list.
void ExportTest::missingHelper_data() {
  QTest::addColumn<QString>("what");
  QTest::newRow("no such file") << "none";
  QTest::newRow("a folder of that name") << "folder";
  QTest::newRow("not executable") << "plain file";
  QTest::newRow("no program directory") << "no directory";
}

void ExportTest::missingHelper() {
  QFETCH(QString, what);
  // A helper in the search path must never be taken instead.
  const QString pathDir = temp.filePath(QStringLiteral("searchpath"));
  QVERIFY(QDir().mkpath(pathDir));
  WriteHelper(pathDir, "exit 0");
  const QByteArray oldPath = qgetenv("PATH");
  qputenv("PATH", pathDir.toLocal8Bit() + ':' + oldPath);
  const auto restorePath = qScopeGuard([&] { qputenv("PATH", oldPath); });

  QString directory = helperDir + u'/';
  if (what == QLatin1String("folder")) {
    QVERIFY(QDir().mkpath(helperDir + QStringLiteral("/Panoclip")));
  } else if (what == QLatin1String("plain file")) {
    WriteHelper(helperDir, "exit 0");
    QVERIFY(QFile::setPermissions(helperDir + QStringLiteral("/Panoclip"), QFile::ReadOwner | QFile::WriteOwner));
  } else if (what == QLatin1String("no directory")) {
    directory.clear();
  }
  CopyHelperDirectoryOverride() = directory.toStdString();
  form->showNormal();
  form->resize(700, 500);
  QTest::qWait(50);
  AddPoints(2);
  form->StringGrid1->SetRow(2);
  const QRect geometry = form->geometry();

  form->PunktlisteabCursorerzeugen1->trigger();

  QCOMPARE(messages, QStringList{QString::fromUtf8(kMissing) + directory});
  QVERIFY(errors.isEmpty());
  QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("1:45.00 -2.25 12.00\r\n"));
  QCOMPARE(form->windowState(), Qt::WindowNoState);
  QCOMPARE(form->geometry(), geometry);
  QVERIFY(!QFile::exists(pathDir + QStringLiteral("/Panoclip.ran")));
  QVERIFY(!QFile::exists(helperDir + QStringLiteral("/Panoclip.ran")));
}

// A clipboard held by another program: its error, and the helper is not started.
void ExportTest::clipboardThatCannotBeOpened() {
  platform::ClipboardHooks().SetText = [](const QString&) { throw platform::EClipboardError(); };
  WriteHelper(helperDir, "exit 0");
  AddPoints(1);
  form->StringGrid1->SetRow(1);
  const Qt::WindowStates state = form->windowState();
  form->PunktlisteabCursorerzeugen1->trigger();
  QCOMPARE(errors, QStringList{QStringLiteral("Zwischenablage kann nicht geöffnet werden")});
  QVERIFY(messages.isEmpty());
  QVERIFY(!QFile::exists(helperDir + QStringLiteral("/Panoclip.ran")));
  QCOMPARE(form->windowState(), state);
  QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("vorher"));
}

QTEST_MAIN(ExportTest)
#include "Export_qtest.moc"
