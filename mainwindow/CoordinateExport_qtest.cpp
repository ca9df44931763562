/*
 * Drives the point export of a real survey window through its menu action and checks the dialog,
 * the chosen format, the point numbers and the error message. Before each test, and before each
 * data row, init builds a fresh window with a known alignment, and cleanup takes it down. Tests
 * fill the survey with AddPoints, then call Export, which answers the save dialog through a hook
 * and hands back the bytes written. The temporary folder is shared by the whole run, so files from
 * earlier tests stay in it.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

#include "mainwindow/ProjectCommands.h"
#include "mainwindow/Unit1.h"
#include "tests/support/SurveyFixtures.h"
#include "tests/support/SurveyWindow.h"

Q_DECLARE_METATYPE(std::optional<QString>)

class CoordinateExportTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  // Has to stay ahead of the tests that export: it expects an empty folder, and QtTest runs the
  // slots in the order declared here.
  void theDialogOffersFourForms();
  void theEndingOrTheChosenTypeDecides_data();
  void theEndingOrTheChosenTypeDecides();
  void numbersFollowTheTableAndStayUnique();
  void aFailedWriteIsReported();

 private:
  QByteArray Export(const QString& name, int filterIndex);
  void AddPoints(const std::vector<TPanoPoint>& points);

  QTemporaryDir dir;
  std::unique_ptr<TForm1> form;
  surveywindow::TDialogs dialogs;
  std::vector<platform::TFileDialog> shown;
};

void CoordinateExportTest::init() {
  // The CSV rows expect a decimal comma (1,5), while the XYZ row expects a point (1.5) even under
  // this locale.
  QLocale::setDefault(QLocale(QLocale::German));
  const std::string settings = dir.path().toStdString() + "/";
  SettingsFoldersHook() = [settings] { return TSettingsFolders{settings, ""}; };
  dialogs = surveywindow::TDialogs{};
  dialogs.Install();
  shown.clear();
  form = surveywindow::ShownWindow();
  form->FSurvey.Alignment = FlatAlignment();
  // Station height: a point level with the lens comes out at Z = 1,5.
  form->FSurvey.Alignment.P0NPHoehe = 1.5L;
}

void CoordinateExportTest::AddPoints(const std::vector<TPanoPoint>& points) {
  for (const TPanoPoint& point : points) {
    form->FSurvey.FPoints.push_back(point);
    // The export takes its labels from the table, point i from row i + 1, so survey and table must
    // grow together.
    form->AppendPointRow(point);
  }
}

void CoordinateExportTest::cleanup() {
  // The window goes first, while the hooks it was built with are still in place.
  form.reset();
  platform::DialogHooks() = platform::TDialogHooks{};
  SettingsFoldersHook() = nullptr;
}

// Runs the command with the dialog answering name and file type; the file's bytes.
QByteArray CoordinateExportTest::Export(const QString& name, int filterIndex) {
  const QString path = dir.filePath(name);
  // Replaces only the file dialog's hook; errors still reach the recorder installed in init.
  platform::DialogHooks().ExecuteFileDialog = [this, path, filterIndex](platform::TFileDialog& dialog) {
    shown.push_back(dialog);
    dialog.FileName = path;
    dialog.FilterIndex = filterIndex;
    return true;
  };
  form->PunktealsXYZexportieren1->trigger();
  QFile file(path);
  // A file that can't be opened gives an empty array, not a failure.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void CoordinateExportTest::theDialogOffersFourForms() {
  platform::DialogHooks().ExecuteFileDialog = [this](platform::TFileDialog& dialog) {
    shown.push_back(dialog);
    return false;
  };
  form->PunktealsXYZexportieren1->trigger();
  QCOMPARE(shown.size(), std::size_t{1});
  const platform::TFileDialog& dialog = shown[0];
  QVERIFY(dialog.Kind == platform::TFileDialog::TKind::Save);
  QCOMPARE(dialog.Title, QStringLiteral("Punkte als XYZ exportieren"));
  const QStringList filter = dialog.Filter.split(u'|');
  QCOMPARE(filter.size(), 8);
  // Odd entries are the patterns. Their order must match the command's format table, which the
  // 1-based filter index selects from.
  QCOMPARE(QStringList({filter[1], filter[3], filter[5], filter[7]}),
           QStringList({"*.csv", "*.xyz", "*.ply", "*.dxf"}));
  QCOMPARE(filter[6], QStringLiteral("DXF-Zeichnung [*.dxf]"));
  QVERIFY(dialog.ConfirmOverwrite);
  // Cancelled: nothing written.
  QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

void CoordinateExportTest::theEndingOrTheChosenTypeDecides_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("filterIndex");
  QTest::addColumn<QByteArray>("start");
  QTest::newRow("csv by its ending") << "punkte.csv" << 2 << QByteArray("Nr;X;Y;Z\r\n0;10;0;1,5\r\n1;0;-1,73205080756887");
  // Index 2 picks the second format, XYZ. The file is read back as "punkte", so no ending may be
  // added.
  QTest::newRow("xyz by the type chosen") << "punkte" << 2 << QByteArray("10 0 1.5\r\n0 -1.73205080756887");
  QTest::newRow("ply by its ending in capitals") << "wolke.PLY" << 1 << QByteArray("ply\nformat ascii 1.0\n");
  QTest::newRow("another ending takes the type chosen") << "punkte.txt" << 3 << QByteArray("ply\n");
  QTest::newRow("dxf by the type chosen") << "zeichnung" << 4 << QByteArray("  0\r\nSECTION\r\n  2\r\nHEADER\r\n");
}

void CoordinateExportTest::theEndingOrTheChosenTypeDecides() {
  QFETCH(QString, name);
  QFETCH(int, filterIndex);
  QFETCH(QByteArray, start);
  // The station at 1,5 m; a point 10 m away at azimuth 90 level with the lens, one 2 m away at azimuth 180 and 30
  // degrees up: (10, 0, 1,5) and (0, -cos 30 * 2, 1,5 + 1).
  AddPoints({{90, 0, 10, 0, 0, 0, 0}, {180, 30, 2, 0, 0, 0, 0}});
  const QByteArray bytes = Export(name, filterIndex);
  QVERIFY2(bytes.startsWith(start), bytes.left(120).constData());
  QCOMPARE(dialogs.Errors, QStringList{});
}

// The number of a point is the one its table row shows, also after a delete; the point appended after it repeats
// the label ".2" of the table and is numbered "2-2".
void CoordinateExportTest::numbersFollowTheTableAndStayUnique() {
  AddPoints({{0, 0, 1, 0, 0, 0, 0}, {90, 0, 10, 0, 0, 0, 0}, {270, 0, 4, 0, 0, 0, 0}});
  // Row 0 is the heading, so row 2 holds the second point, azimuth 90, labelled 1.
  form->StringGrid1->SetRow(2);
  form->Punktlschen1->trigger();
  AddPoints({{0, 0, 2, 0, 0, 0, 0}});
  QCOMPARE(form->StringGrid1->Cell(0, 3), QStringLiteral(".2"));
  const QList<QByteArray> lines = Export(QStringLiteral("punkte.csv"), 1).split('\n');
  // Heading, three points and the empty piece after the last line break.
  QCOMPARE(lines.size(), 5);
  QCOMPARE(lines[1], QByteArray("0;0;1;1,5\r"));
  QCOMPARE(lines[2], QByteArray("2;-4;0;1,5\r"));
  QCOMPARE(lines[3], QByteArray("2-2;0;2;1,5\r"));
}

void CoordinateExportTest::aFailedWriteIsReported() {
  AddPoints({{90, 0, 10, 0, 0, 0, 0}});
  // The folder "fehlt" is never created, so the file can't be opened for writing.
  Export(QStringLiteral("fehlt/punkte.csv"), 1);
  QCOMPARE(dialogs.Errors, QStringList{QStringLiteral("Datei nicht gefunden")});
  dialogs.Errors.clear();
}

QTEST_MAIN(CoordinateExportTest)
#include "CoordinateExport_qtest.moc"
