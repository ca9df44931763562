/*
 * Runs the save, load, start and close commands of the main window against real files in a
 * temporary folder, with the dialogs answered by doubles. A test queues its answers, triggers a
 * menu action or closes the window, then compares the recorded dialog calls and error texts, the
 * state of the form and the bytes on disk. The hooks and the settings file must be in place before
 * a window is built, because building it can already open the load dialog. Dialog script, hooks
 * and settings folder are renewed around each test, while the temporary folder is shared by the
 * whole run.
 */
#include "mainwindow/ProjectCommands.h"
#include "mainwindow/Unit1.h"
#include "tests/support/SurveyFixtures.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/NumberText.h"
#include "core/Projection.h"
#include "mainwindow/ChangeRecorder.h"
#include "persistence/ProjectFile.h"
#include "platform/Dialogs.h"
#include "platform/MessageDlg.h"
#include "platform/StringGrid.h"
#include "tests/support/BmpWriter.h"
#include "tests/support/TempFolders.h"

namespace {

// What the file dialog doubles were asked, and how they answer, in order; once the answers run out every
// dialog is cancelled.
struct TFileDialogScript {
  // One dialog as it was asked, recorded before an answer is applied, so PresetName is the name
  // proposed and not the one chosen.
  struct TCall {
    QString Title;
    QString PresetName;
    bool Save;
    // Lets the start tests prove that the load dialog comes up while no window is on the screen
    // yet.
    bool WindowVisible;
  };
  QList<TCall> Calls;
  // A name confirms one dialog, an empty optional cancels one dialog and is used up as well. With
  // {a, b} a load takes a and the save at close takes b.
  QList<std::optional<QString>> Answers;
  // Tests compare the whole list, so a second, unexpected message fails them as surely as a
  // missing one.
  QStringList Errors;
};

// A file that cannot be opened gives the same empty array as an empty file. Before-and-after
// comparisons therefore also work where no file exists.
QByteArray Bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces earlier content, which matters because several tests use the same file names in the
// shared folder. QVERIFY leaves only this helper: a failed open is recorded, but the calling test
// runs on.
void Write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// Qt lists hidden top-level widgets too, hence the check of each one's visibility.
bool AnyWindowVisible() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible()) return true;
  return false;
}

}  // namespace

// Qt Test calls the private slots in the order of their declaration, with init before and cleanup
// after each test and each data row. The members outlive the single test, so whatever a test
// changes in them has to be set back in one of those two.
class ProjectCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void saveWritesTheSurveyAndKeepsTheName();
  void saveReplacesAnExistingFileWithoutAsking();
  void cancelledDialogsChangeNothing();
  void loadFillsTheWindow();
  void loadWhilePointsAreHeldListsOnlyTheNewOnes();
  // Fills the table first; failedLoads then runs once per row, each time with a new window.
  void failedLoads_data();
  void failedLoads();
  void failedSaveReportsAndKeepsTheFile();
  void pathsBeyondWindows1252TravelThroughLoadAndSave();

  void startWithoutSettingsShowsNoDialog();
  void startProposesTheLastProject_data();
  void startProposesTheLastProject();
  void startWithAMissingProjectOpensAllTheSame();
  void startWithTheFolderOfTheLastProjectGone();

  void closeWithCancelledSaveWritesTheSettings();
  void closeSavesUnderTheNameChosenLast();
  void failingClose_data();
  void failingClose();

 private:
  std::unique_ptr<TForm1> NewWindow();
  QString Pano(const char* name, uint32_t colour);
  QByteArray ProjectWithPanoramas(const QStringList& points);

  // Put together on each call and not stored, because failingClose points settingsFolder at other
  // folders.
  QString SettingsFile() const { return settingsFolder + QStringLiteral("/") + QString::fromLatin1(kSettingsFileName); }

  // Held here and not in the test, so that cleanup can destroy the window while the hooks still
  // stand, also when a check ends the test early.
  std::unique_ptr<TForm1> form;
  TFileDialogScript dialogs;
  QTemporaryDir dir;
  // Kept without a closing slash; SettingsFile and the settings hook add it.
  QString settingsFolder;
  // Taken when the test object is built, before a test changes the current folder, so that cleanup
  // can return to it.
  QString workingFolder = QDir::currentPath();
};

// Tests close their only window. Qt would take that as the end of the application, with further
// tests still to run.
void ProjectCommandsTest::initTestCase() {
  QVERIFY(dir.isValid());
  QApplication::setQuitOnLastWindowClosed(false);
}

// The expected texts use the decimal comma, so the locale is fixed here and not left to the
// machine. The hooks capture this and not the script itself, which is why a test may assign new
// Answers at any time.
void ProjectCommandsTest::init() {
  QLocale::setDefault(QLocale(QLocale::German));
  dialogs = TFileDialogScript{};
  platform::TDialogHooks& hooks = platform::DialogHooks();
  hooks.ErrorBox = [this](const QString& text) { dialogs.Errors << text; };
  // Accepts the proposed text, so that no input box can block the run.
  hooks.InputBox = [](const QString&, const QString&, const QString& defaultText) { return defaultText; };
  hooks.ExecuteFileDialog = [this](platform::TFileDialog& dialog) {
    dialogs.Calls << TFileDialogScript::TCall{dialog.Title, dialog.FileName,
                                              dialog.Kind == platform::TFileDialog::TKind::Save, AnyWindowVisible()};
    // Two cases cancel: nothing left in the queue, or an empty entry at its front, which must be
    // removed or it would cancel the next dialog too. The dialog's FileName is not touched then,
    // as after a real cancel.
    if (dialogs.Answers.isEmpty() || !dialogs.Answers.first()) {
      if (!dialogs.Answers.isEmpty()) dialogs.Answers.removeFirst();
      return false;
    }
    dialog.FileName = *dialogs.Answers.takeFirst();
    return true;
  };
  // An earlier test may have left a settings file here, and the next window would open the load
  // dialog for it. The assignment also undoes the change failingClose makes to the member.
  settingsFolder = dir.filePath(QStringLiteral("program"));
  QDir(settingsFolder).removeRecursively();
  QVERIFY(QDir().mkpath(settingsFolder));
  const std::string program = settingsFolder.toStdString() + "/";
  // The lambda holds its own copy of the path. A later change of settingsFolder does not reach it,
  // so a test that moves the folder must install a new hook.
  SettingsFoldersHook() = [program] { return TSettingsFolders{program, ""}; };
}

// The order counts: the window goes first, while the doubles are still installed, so nothing it
// does on its way out can meet a real dialog or the user's own settings folder.
void ProjectCommandsTest::cleanup() {
  form.reset();
  platform::DialogHooks() = platform::TDialogHooks{};
  SettingsFoldersHook() = nullptr;
  JournalFolderHook() = nullptr;
  QDir::setCurrent(workingFolder);
}

// The start sequence is over when this returns, including a proposed load, so settings file and
// answers must be prepared before the call.
std::unique_ptr<TForm1> ProjectCommandsTest::NewWindow() {
  auto window = std::make_unique<TForm1>();
  window->show();
  return window;
}

// Writes a 6 x 4 bitmap of a single colour. The colour tells the panoramas apart: a test reads one
// pixel to see which file ended up in which slot.
QString ProjectCommandsTest::Pano(const char* name, uint32_t colour) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  bmptest::BmpShape shape;
  shape.width = 6;
  shape.height = 4;
  bmptest::WriteBmpFile(path.toStdString(), shape, [colour](int, int) { return colour; });
  return path;
}

// A project with three small panoramas, the flat test alignment with a nodal height of 1,75 and the point
// lines given.
QByteArray ProjectCommandsTest::ProjectWithPanoramas(const QStringList& points) {
  // Sixteen lines come before the points: three panorama paths, a label, the nodal height, ten
  // alignment values and a second label. The ten values are 90, 0, 10 and 360, 0, 10 for the two
  // directions with a distance, then 270, 0 and 180, 0 for the two without. The failure rows rely
  // on this order.
  QStringList lines = {Pano("p0.bmp", 0x112233), Pano("p1.bmp", 0x445566), Pano("p2.bmp", 0x778899),
                       QStringLiteral("label"), QStringLiteral("1,75"), QStringLiteral("90"), QStringLiteral("0"),
                       QStringLiteral("10"), QStringLiteral("360"), QStringLiteral("0"), QStringLiteral("10"),
                       QStringLiteral("270"), QStringLiteral("0"), QStringLiteral("180"), QStringLiteral("0"),
                       QStringLiteral("label")};
  lines += points;
  // Lines end in CR LF, the last one too, and failedLoads_data searches for these line ends when
  // it replaces a value.
  return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

// ---- Commands ----

void ProjectCommandsTest::saveWritesTheSurveyAndKeepsTheName() {
  // The survey has an empty panorama name in the middle and a Greek one at the end, so the command
  // is also tried with a slot left out and a name beyond ASCII.
  form = NewWindow();
  form->FSurvey.Alignment = FlatAlignment();
  form->FSurvey.FPanoFile = {"/daten/p0.bmp", "", "/daten/Πανό.bmp"};
  form->FSurvey.FPoints = {{12.5, -3.25, 8, 191.4, -2.07, 355.9, -1.6}};
  const QString path = dir.filePath(QStringLiteral("gespeichert.txt"));
  dialogs.Answers = {path};
  form->Speichern1->trigger();
  QCOMPARE(dialogs.Errors, QStringList{});
  QCOMPARE(dialogs.Calls.size(), 1);
  QVERIFY(dialogs.Calls[0].Save);
  QVERIFY(dialogs.Calls[0].Title.isEmpty());
  // The expected bytes come from ProjectText itself. This checks that the command writes exactly
  // that text, not that the format is right.
  QCOMPARE(Bytes(path), QByteArray::fromStdString(ProjectText(form->FSurvey, ',')));
  QCOMPARE(form->SaveDialog1.FileName, path);
  // Only a load uses up the one project of a run; saving leaves the load command enabled.
  QVERIFY(form->Laden1->isEnabled());
}

// The save dialog itself (not a double): confirming the name of a file that exists replaces it, with no question
// in between.
void ProjectCommandsTest::saveReplacesAnExistingFileWithoutAsking() {
  const QString path = dir.filePath(QStringLiteral("vorhanden.txt"));
  Write(path, "alter Inhalt\r\n");
  form = NewWindow();
  form->FSurvey.FPoints = {{12.5, -3.25, 8, 191.4, -2.07, 355.9, -1.6}};
  form->SaveDialog1.FileName = path;
  // Without the double the real dialog opens, and trigger blocks until it closes. The key press
  // must therefore be queued beforehand and runs inside the dialog's own event loop.
  platform::DialogHooks().ExecuteFileDialog = nullptr;
  QString question;
  QTimer::singleShot(0, [&question] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    QVERIFY(dialog != nullptr);
    // A question would open inside the key press: note it and say no, then leave the dialog.
    QTimer::singleShot(0, [&question] {
      // If no question opened, the active modal widget is no message box, the cast gives null and
      // question stays empty, which is what the test expects.
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        question = box->text();
        box->reject();
      }
    });
    QTest::keyClick(dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")), Qt::Key_Return);
    // Should the key press not have closed the dialog, it is rejected here, since trigger would
    // otherwise never return.
    if (dialog->isVisible()) dialog->reject();
  });
  form->Speichern1->trigger();
  QCOMPARE(question, QString());
  QCOMPARE(dialogs.Errors, QStringList{});
  QCOMPARE(Bytes(path), QByteArray::fromStdString(ProjectText(form->FSurvey, ',')));
}

// No answers are queued, so both dialogs are cancelled. The two names differ to show that each
// dialog proposes its own and that the load copies nothing into the save dialog before it is
// confirmed.
void ProjectCommandsTest::cancelledDialogsChangeNothing() {
  form = NewWindow();
  form->SaveDialog1.FileName = QStringLiteral("/alt/p.txt");
  form->OpenDialog1.FileName = QStringLiteral("/alt/q.txt");
  form->Speichern1->trigger();
  form->Laden1->trigger();
  QCOMPARE(dialogs.Calls.size(), 2);
  QCOMPARE(dialogs.Calls[1].Title, QStringLiteral("Koordinaten &laden.."));
  QCOMPARE(dialogs.Calls[1].PresetName, QStringLiteral("/alt/q.txt"));
  QCOMPARE(form->SaveDialog1.FileName, QStringLiteral("/alt/p.txt"));
  QCOMPARE(form->windowTitle(), QStringLiteral("Farlos Panolot* V1.07"));
  QVERIFY(form->Laden1->isEnabled());
  QVERIFY(!QFile::exists(QStringLiteral("/alt/p.txt")));
  QCOMPARE(dialogs.Errors, QStringList{});
}

// Panoramas, alignment labels, the nodal height label, the caption and one row per point; a point stored
// without survey angles is recomputed and leaves the cursor on it.
void ProjectCommandsTest::loadFillsTheWindow() {
  // In the first point line the fourth value, -1, marks the angles as not stored: P2e ends up as
  // the projected value and not as the 6 in the line. The second line has its angles, and its
  // 191,4 is taken as it stands.
  const QString path = dir.filePath(QStringLiteral("projekt.txt"));
  Write(path, ProjectWithPanoramas({QStringLiteral("45;0;14,142135623731;-1;5;10;6"),
                                    QStringLiteral("12,5;-3,25;8;191,4;-2,07;355,9;-1,6"), QStringLiteral("EOF")}));
  form = NewWindow();
  dialogs.Answers = {path};
  form->Laden1->trigger();
  QCOMPARE(dialogs.Errors, QStringList{});

  QCOMPARE(form->windowTitle(), QStringLiteral("Farlos Panolot* V1.07 - ") + path);
  QVERIFY(!form->Laden1->isEnabled());
  QCOMPARE(form->SaveDialog1.FileName, path);
  for (int i = 0; i < 3; ++i) QCOMPARE(form->FPanoImage[i].size(), QSize(6, 4));
  QCOMPARE(form->FPanoImage[2].pixel(0, 0) & 0xFFFFFF, 0x778899u);
  QCOMPARE(form->LblP0zu1->text(), QStringLiteral("90,00° 0,00° 10,00m"));
  QCOMPARE(form->LblP0zu2->text(), QStringLiteral("360,00° 0,00° 10,00m"));
  QCOMPARE(form->LblP1zu0->text(), QStringLiteral("270,00° 0,00°"));
  QCOMPARE(form->LblP2zu0->text(), QStringLiteral("180,00° 0,00°"));
  QCOMPARE(form->LblP0NP->text(), QStringLiteral("1,75"));

  QCOMPARE(form->FSurvey.FPoints.size(), std::size_t{2});
  // Header, two points and the blank row. The table starts with 2 rows; the first append fills row
  // 1 as .0 and makes it 3, the second fills row 2 as .1 and makes it 4.
  QCOMPARE(form->StringGrid1->RowCount(), 4);
  QCOMPARE(form->StringGrid1->RowTexts(1),
           (QStringList{QStringLiteral(".0"), QStringLiteral("45,00"), QStringLiteral("0,00"), QStringLiteral("14,14")}));
  QCOMPARE(form->StringGrid1->Cell(0, 2), QStringLiteral(".1"));
  QVERIFY(form->StringGrid1->Cell(1, 3).isEmpty());
  QCOMPARE(form->StringGrid1->Row(), 3);
  // Row 3 is the blank one, and the selection is the row less one: 2, one past the last point,
  // which means that none is selected.
  QCOMPARE(form->FSurvey.FSelected, 2);
  QCOMPARE(static_cast<double>(form->FSurvey.FCursor.P0a), 45.0);
  // The expected angles are computed on a copy, so that the form's own survey stays as the load
  // left it. The distance is set to the full value from the file, not the 14,14 the table shows.
  TSurvey projected = form->FSurvey;
  projected.FCursor.P0m = 14.142135623731;
  ComputeSurveyAngles(projected);
  QCOMPARE(form->FSurvey.FPoints[0].P1a, static_cast<double>(projected.FCursor.P1a));
  QCOMPARE(form->FSurvey.FPoints[0].P2e, static_cast<double>(projected.FCursor.P2e));
  QCOMPARE(form->FSurvey.FPoints[1].P1a, 191.4);
}

void ProjectCommandsTest::loadWhilePointsAreHeldListsOnlyTheNewOnes() {
  const QString path = dir.filePath(QStringLiteral("projekt.txt"));
  Write(path, ProjectWithPanoramas({QStringLiteral("1;2;3;4;5;6;7"), QStringLiteral("11;12;13;14;15;16;17")}));
  form = NewWindow();
  // A point pushed into the survey gets no row by itself, so the test adds both, as the table
  // needs one row per point before the load starts.
  for (const TPanoPoint& p : {TPanoPoint{100, 1, 5, 0, 0, 0, 0}, TPanoPoint{200, 2, 6, 0, 0, 0, 0}}) {
    form->FSurvey.FPoints.push_back(p);
    form->AppendPointRow(p);
  }
  dialogs.Answers = {path};
  form->Laden1->trigger();
  QCOMPARE(dialogs.Errors, QStringList{});
  QCOMPARE(form->FSurvey.FPoints.size(), std::size_t{4});
  // Two held and two loaded points, with header and blank row. The first values are 100, 200, 1
  // and 11, all different, so a row listed twice or shifted by one would show.
  QCOMPARE(form->StringGrid1->RowCount(), 6);
  for (int row = 1; row <= 4; ++row) {
    QCOMPARE(form->StringGrid1->Cell(0, row), QStringLiteral(".%1").arg(row - 1));
    QCOMPARE(form->StringGrid1->Cell(1, row),
             QString::fromStdString(FormatValue(form->FSurvey.FPoints[static_cast<std::size_t>(row - 1)].P0a, ',')));
  }
}

// Each failure shows its message; what the lines before it applied stays, and the points read before it
// are listed. The alignment labels keep their texts.
void ProjectCommandsTest::failedLoads_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QByteArray>("content");  // empty: no file
  QTest::addColumn<QString>("error");
  // Counts the points the file added before it failed; the point held before the load is not
  // included.
  QTest::addColumn<int>("points");
  QTest::addColumn<bool>("aligned");
  QTest::addColumn<int>("images");

  QTest::newRow("missing file") << "fehlt.txt" << QByteArray() << "Datei nicht gefunden" << 0 << false << 0;
  QTest::newRow("folder") << "ordner" << QByteArray() << "Dateizugriff verweigert" << 0 << false << 0;
  // The first point is kept, the second fails at its third value, and the third line is never
  // reached: one point, with panoramas and alignment already applied.
  QTest::newRow("bad point") << "punkt.txt"
                             << ProjectWithPanoramas({QStringLiteral("1;2;3;4;5;6;7"), QStringLiteral("1;2;x;4;5;6;7"),
                                                      QStringLiteral("1;2;3;4;5;6;7")})
                             << "'x' ist kein gültiger Gleitkommawert" << 1 << true << 3;
  // Four empty lines stand for the panoramas and the label, and 1,5 is accepted as the nodal
  // height. The first alignment value has a point where the comma is expected, so no alignment is
  // applied.
  QTest::newRow("bad value") << "wert.txt" << QByteArray("\r\n\r\n\r\n\r\n1,5\r\n9.5\r\n")
                             << "'9.5' ist kein gültiger Gleitkommawert" << 0 << false << 0;
  QByteArray badBitmap = ProjectWithPanoramas({});
  // The second panorama now names a text file. The first image is already loaded and the alignment
  // lines come later, hence one image and no alignment.
  badBitmap.replace("p1.bmp", "projekt-kaputt.txt");
  QTest::newRow("bad bitmap") << "bild.txt" << badBitmap << "Bitmap ist ungültig" << 0 << false << 1;
  // The first point brings its angles and needs no computation. The second has -1 for them, so
  // they must be computed, which fails with the zero distance set below, and the point is not
  // added.
  QByteArray unsolvable = ProjectWithPanoramas({QStringLiteral("1;2;3;4;5;6;7"), QStringLiteral("45;0;5;-1;0;-1;0")});
  unsolvable.replace("\r\n10\r\n360", "\r\n0\r\n360");  // P1v0m 0 with a nodal height
  QTest::newRow("unsolvable alignment") << "ausrichtung.txt" << unsolvable << "Gleitkommadivision durch Null" << 1
                                        << true << 3;
}

void ProjectCommandsTest::failedLoads() {
  QFETCH(QString, file);
  QFETCH(QByteArray, content);
  QFETCH(QString, error);
  QFETCH(int, points);
  QFETCH(bool, aligned);
  QFETCH(int, images);
  Write(dir.filePath(QStringLiteral("projekt-kaputt.txt")), "kein Bild");
  QDir(dir.path()).mkpath(QStringLiteral("ordner"));
  const QString path = dir.filePath(file);
  if (!content.isEmpty()) Write(path, content);

  form = NewWindow();
  // Held before the load, so each row of the table also checks that a failure neither lists this
  // point again nor drops it.
  const TPanoPoint held{100, 1, 5, 0, 0, 0, 0};
  form->FSurvey.FPoints.push_back(held);
  form->AppendPointRow(held);
  dialogs.Answers = {path};
  form->Laden1->trigger();

  QCOMPARE(dialogs.Errors, QStringList{error});
  // Command, caption and save name are changed before the file is read, so a failed load leaves
  // them as a successful one does.
  QVERIFY(!form->Laden1->isEnabled());
  QCOMPARE(form->windowTitle(), QStringLiteral("Farlos Panolot* V1.07 - ") + path);
  QCOMPARE(form->SaveDialog1.FileName, path);
  QCOMPARE(form->FSurvey.FPoints.size(), std::size_t(1 + points));
  // Header, held point, the points added and the blank row: with one point read before the failure
  // that makes 4.
  QCOMPARE(form->StringGrid1->RowCount(), 3 + points);
  for (int row = 1; row <= 1 + points; ++row) {
    QCOMPARE(form->StringGrid1->Cell(1, row),
             QString::fromStdString(FormatValue(form->FSurvey.FPoints[static_cast<std::size_t>(row - 1)].P0a, ',')));
  }
  QCOMPARE(form->FSurvey.Alignment.P1v0a == 90, aligned);
  int loaded = 0;
  for (const QImage& image : form->FPanoImage) loaded += !image.isNull();
  QCOMPARE(loaded, images);
  // The label texts are set only after the whole file has been read. The exception skips that
  // step, and the labels still show their initial text.
  QCOMPARE(form->LblP0zu1->text(), QStringLiteral("LblP0zu1"));
  QCOMPARE(form->LblP0NP->text(), QStringLiteral("LblP0NP"));
}

void ProjectCommandsTest::failedSaveReportsAndKeepsTheFile() {
  const QString path = dir.filePath(QStringLiteral("alt.txt"));
  Write(path, "alter Inhalt\r\n");
  QDir(dir.path()).mkpath(QStringLiteral("ordner.txt"));
  form = NewWindow();
  form->FSurvey.FPoints = {{1, 2, 3, 4, 5, 6, 7}};
  // The first name lies in a folder that does not exist, the second is itself a folder, which
  // gives two different messages. A failed save still leaves the chosen name in the dialog, so the
  // second one is found there afterwards.
  dialogs.Answers = {dir.filePath(QStringLiteral("fehlt/p.txt")), dir.filePath(QStringLiteral("ordner.txt"))};
  form->Speichern1->trigger();
  form->Speichern1->trigger();
  QCOMPARE(dialogs.Errors, (QStringList{QStringLiteral("Datei nicht gefunden"), QStringLiteral("Dateizugriff verweigert")}));
  QCOMPARE(form->SaveDialog1.FileName, dir.filePath(QStringLiteral("ordner.txt")));
  QCOMPARE(form->FSurvey.FPoints.size(), std::size_t{1});
  QCOMPARE(Bytes(path), QByteArray("alter Inhalt\r\n"));
}

// A panorama chosen in the dialog under a Greek name, and one whose Linux name is not UTF-8 (which no Qt
// dialog can name, but a project file can): both are stored as their bytes, written in the escaped form,
// read back and opened again.
void ProjectCommandsTest::pathsBeyondWindows1252TravelThroughLoadAndSave() {
  const QString greek = dir.filePath(QStringLiteral("Πανόραμα.bmp"));
  QVERIFY(QFile::rename(Pano("greek.bmp", 0x010203), greek));
  // The byte E9 followed by a dot is not valid UTF-8. The C function rename takes the bytes as
  // they are, where a QString would not carry them through.
  const std::string latin1 = dir.path().toStdString() + "/caf\xE9.bmp";
  QVERIFY(::rename(Pano("latin1.bmp", 0x040506).toStdString().c_str(), latin1.c_str()) == 0);

  form = NewWindow();
  dialogs.Answers = {greek};
  form->Vermessungspano1laden1->trigger();
  QCOMPARE(form->FSurvey.FPanoFile[1], greek.toStdString());
  form->LoadPanoImage(2, latin1);
  QCOMPARE(form->FPanoImage[2].pixel(0, 0) & 0xFFFFFF, 0x040506u);
  const QString project = dir.filePath(QStringLiteral("weit.txt"));
  dialogs.Answers = {project};
  form->Speichern1->trigger();
  QCOMPARE(dialogs.Errors, QStringList{});
  const QList<QByteArray> lines = Bytes(project).split('\n');
  QVERIFY(lines[1].startsWith("\x81/"));
  // Each byte beyond ASCII becomes a percent sign and two hex digits: the first Greek letter is
  // the bytes CE A0 and is written %CE%A0. The single byte E9 below becomes %E9.
  QVERIFY(lines[1].endsWith("/%CE%A0%CE%B1%CE%BD%CF%8C%CF%81%CE%B1%CE%BC%CE%B1.bmp\r"));
  QVERIFY(lines[2].endsWith("/caf%E9.bmp\r"));

  // A new window has no images or paths of its own, so what it shows afterwards can only come from
  // the project file.
  form = NewWindow();
  dialogs.Answers = {project};
  form->Laden1->trigger();
  QCOMPARE(dialogs.Errors, QStringList{});
  QCOMPARE(form->FSurvey.FPanoFile[1], greek.toStdString());
  QCOMPARE(form->FSurvey.FPanoFile[2], latin1);
  QCOMPARE(form->FPanoImage[1].pixel(0, 0) & 0xFFFFFF, 0x010203u);
  QCOMPARE(form->FPanoImage[2].pixel(0, 0) & 0xFFFFFF, 0x040506u);
}

// ---- Start ----

void ProjectCommandsTest::startWithoutSettingsShowsNoDialog() {
  form = NewWindow();
  QVERIFY(dialogs.Calls.isEmpty());
  QVERIFY(form->Laden1->isEnabled());
  QCOMPARE(form->windowTitle(), QStringLiteral("Farlos Panolot* V1.07"));
  // A folder named like the settings file counts as none.
  form.reset();
  // Takes the place of the settings file with a folder, after the first window is gone and before
  // the second one looks for it.
  QVERIFY(QDir(settingsFolder).mkpath(QString::fromLatin1(kSettingsFileName)));
  form = NewWindow();
  QVERIFY(dialogs.Calls.isEmpty());
  QCOMPARE(dialogs.Errors, QStringList{});
}

void ProjectCommandsTest::startProposesTheLastProject_data() {
  QTest::addColumn<QByteArray>("settings");
  QTest::addColumn<QString>("proposed");
  QTest::addColumn<bool>("confirm");
  // The at sign stands for the project's path, which is known only at run time because the folder
  // is temporary. The test replaces it in both columns.
  QTest::newRow("remembered project, confirmed") << QByteArray("@\r\n") << "@" << true;
  QTest::newRow("remembered project, cancelled") << QByteArray("@\r\nweitere Zeile\r\n") << "@" << false;
  // A settings file with an empty first line still opens the dialog, just without a proposed name;
  // it is not treated like a missing file.
  QTest::newRow("empty line") << QByteArray("\r\n") << "" << false;
}

// The open dialog comes before the window shows, preset with the first line of the settings file.
void ProjectCommandsTest::startProposesTheLastProject() {
  QFETCH(QByteArray, settings);
  QFETCH(QString, proposed);
  QFETCH(bool, confirm);
  const QString project = dir.filePath(QStringLiteral("letztes.txt"));
  Write(project, ProjectWithPanoramas({QStringLiteral("1;2;3;4;5;6;7")}));
  settings.replace("@", project.toUtf8());
  proposed.replace(QStringLiteral("@"), project);
  Write(settingsFolder + QStringLiteral("/") + QString::fromLatin1(kSettingsFileName), settings);
  if (confirm) dialogs.Answers = {project};

  form = NewWindow();
  // No action was triggered, so this one call was made while the window was being built.
  QCOMPARE(dialogs.Calls.size(), 1);
  QCOMPARE(dialogs.Calls[0].Title, QStringLiteral("Koordinaten &laden.."));
  QCOMPARE(dialogs.Calls[0].PresetName, proposed);
  QVERIFY(!dialogs.Calls[0].WindowVisible);
  QCOMPARE(dialogs.Errors, QStringList{});
  QCOMPARE(form->FSurvey.FPoints.size(), std::size_t(confirm ? 1 : 0));
  QCOMPARE(form->StringGrid1->RowCount(), confirm ? 3 : 2);
  QCOMPARE(form->Laden1->isEnabled(), !confirm);
  // A cancelled load returns before it copies its name to the save dialog.
  QCOMPARE(form->SaveDialog1.FileName, confirm ? project : QString());
}

// The load fails inside the start sequence. The message must not keep the window from opening, and
// the caption already names the file because it is set before reading.
void ProjectCommandsTest::startWithAMissingProjectOpensAllTheSame() {
  const QString missing = dir.filePath(QStringLiteral("verschwunden.txt"));
  Write(settingsFolder + QStringLiteral("/") + QString::fromLatin1(kSettingsFileName), missing.toUtf8() + "\r\n");
  dialogs.Answers = {missing};
  form = NewWindow();
  QCOMPARE(dialogs.Errors, QStringList{QStringLiteral("Datei nicht gefunden")});
  QVERIFY(form->isVisible());
  QCOMPARE(form->windowTitle(), QStringLiteral("Farlos Panolot* V1.07 - ") + missing);
}

// The remembered project's folder is gone (an unplugged drive): Qt's open dialog proposes the whole path, not the
// bare name in the folder it opens in, where a project of the same name lies. Confirming it fails as a missing
// file, and the settings file keeps the path at the next close.
void ProjectCommandsTest::startWithTheFolderOfTheLastProjectGone() {
  const QString remembered = dir.filePath(QStringLiteral("abgezogen/Projekte/letztes.txt"));
  Write(SettingsFile(), remembered.toUtf8() + "\r\n");
  // A decoy with the same bare name in the current folder. Were the dialog to propose only the
  // name, this file would load and its point would fail the check for an empty survey.
  Write(dir.filePath(QStringLiteral("letztes.txt")), ProjectWithPanoramas({QStringLiteral("1;2;3;4;5;6;7")}));
  QDir::setCurrent(dir.path());
  platform::DialogHooks().ExecuteFileDialog = nullptr;
  QString proposed;
  // Queued before the window is built, because the dialog runs modally inside that call and
  // nothing after it could press the key.
  QTimer::singleShot(0, [&proposed] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    QVERIFY(dialog != nullptr);
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name != nullptr);
    proposed = name->text();
    QTest::keyClick(name, Qt::Key_Return);
  });

  form = NewWindow();
  QCOMPARE(proposed, QDir::toNativeSeparators(remembered));
  QCOMPARE(dialogs.Errors, QStringList{QStringLiteral("Datei nicht gefunden")});
  QVERIFY(form->FSurvey.FPoints.empty());
  QCOMPARE(form->SaveDialog1.FileName, remembered);
  // Closing opens the save dialog. From here a double cancels it, as the real one would wait for a
  // user.
  platform::DialogHooks().ExecuteFileDialog = [](platform::TFileDialog&) { return false; };
  QVERIFY(form->close());
  QCOMPARE(Bytes(SettingsFile()), remembered.toUtf8() + "\r\n");
}

// ---- Close ----

void ProjectCommandsTest::closeWithCancelledSaveWritesTheSettings() {
  const QString project = dir.filePath(QStringLiteral("projekt.txt"));
  Write(project, ProjectWithPanoramas({QStringLiteral("1;2;3;4;5;6;7")}));
  form = NewWindow();
  dialogs.Answers = {project};
  form->Laden1->trigger();
  const QByteArray before = Bytes(project);
  QVERIFY(form->close());
  // The load and the save at close. The single answer went to the load, so the save is cancelled,
  // and it proposes the loaded project because the load copied the name.
  QCOMPARE(dialogs.Calls.size(), 2);
  QVERIFY(dialogs.Calls[1].Save);
  QCOMPARE(dialogs.Calls[1].PresetName, project);
  QCOMPARE(Bytes(project), before);
  QCOMPARE(Bytes(settingsFolder + QStringLiteral("/") + QString::fromLatin1(kSettingsFileName)),
           project.toUtf8() + "\r\n");
  // Closing clears points and images although the window object still exists, so the file had to
  // be compared with bytes read earlier.
  QVERIFY(form->FSurvey.FPoints.empty());
  QVERIFY(form->FPanoImage[0].isNull());
  QCOMPARE(dialogs.Errors, QStringList{});
}

void ProjectCommandsTest::closeSavesUnderTheNameChosenLast() {
  const QString a = dir.filePath(QStringLiteral("a.txt"));
  const QString b = dir.filePath(QStringLiteral("b.txt"));
  Write(a, ProjectWithPanoramas({QStringLiteral("1;2;3;4;5;6;7")}));
  form = NewWindow();
  dialogs.Answers = {a, b};
  form->Laden1->trigger();
  // Taken before the close, which empties the survey; afterwards there would be nothing left to
  // compare with.
  const QByteArray saved = QByteArray::fromStdString(ProjectText(form->FSurvey, ','));
  QVERIFY(form->close());
  QCOMPARE(Bytes(b), saved);
  QCOMPARE(Bytes(settingsFolder + QStringLiteral("/") + QString::fromLatin1(kSettingsFileName)), b.toUtf8() + "\r\n");
}

void ProjectCommandsTest::failingClose_data() {
  QTest::addColumn<QString>("cause");
  QTest::addColumn<bool>("quit");  // the answer to the question after a failed settings write
  QTest::newRow("project cannot be saved") << "save" << false;
  QTest::newRow("settings file is a folder, window kept") << "folder" << false;
  QTest::newRow("settings file is a folder, quit anyway") << "folder" << true;
  QTest::newRow("settings in a read-only folder, window kept") << "read-only" << false;
  QTest::newRow("disk full, quit anyway") << "full" << true;
}

// The message is shown. A project that cannot be saved keeps the window open with its points and images, and the
// next close runs the whole sequence again. A settings file that cannot be written is followed by the question
// whether to quit all the same: "Ja" ends the program as any close does, its journal removed; "Nein" keeps the
// window as after a failed save.
void ProjectCommandsTest::failingClose() {
  QFETCH(QString, cause);
  QFETCH(bool, quit);
  // A folder of its own, so that no journal of an earlier case is offered at the start.
  const QString journalFolder = dir.filePath(QStringLiteral("journale"));
  // Also succeeds when the folder does not exist, as in the first row.
  QVERIFY(QDir(journalFolder).removeRecursively());
  const std::string journals = journalFolder.toStdString();
  JournalFolderHook() = [journals] { return journals; };
  // Stay null unless their cause is tested; the early return further down uses that to tell the
  // cases apart.
  std::unique_ptr<testfolders::TReadOnlyFolder> readOnly;
  std::unique_ptr<testfolders::TSmallFileSystem> small;
  QString error = QStringLiteral("Dateizugriff verweigert");
  if (cause == QLatin1String("save")) {
    error = QStringLiteral("Datei nicht gefunden");
  } else if (cause == QLatin1String("folder")) {
    QVERIFY(QDir().mkpath(SettingsFile()));
  } else if (cause == QLatin1String("read-only")) {
    readOnly = std::make_unique<testfolders::TReadOnlyFolder>(testfolders::TFiles{{kSettingsFileName, "\r\n"}});
    if (!readOnly->Ok()) QSKIP(readOnly->Why().c_str());
    // Drops the closing slash, since SettingsFile and the hook add one.
    settingsFolder = QString::fromStdString(readOnly->Folder()).chopped(1);
  } else {
    small = std::make_unique<testfolders::TSmallFileSystem>(64);
    if (!small->Ok()) QSKIP(small->Why().c_str());
    std::FILE* filler = std::fopen(small->File("voll").c_str(), "wb");
    QVERIFY(filler != nullptr);
    const std::string block(4096, 'x');
    // Fills the small file system block by block until a write fails. The flush is needed because
    // buffered writes report success before the bytes reach the disk.
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
    }
    std::fclose(filler);
    settingsFolder = QString::fromStdString(small->Folder()).chopped(1);
    error = QStringLiteral("Zu wenig Speicherplatz");
  }
  const std::string program = settingsFolder.toStdString() + "/";
  // The hook from init still holds the old path, so the changed folder needs a new one before the
  // window is built.
  SettingsFoldersHook() = [program] { return TSettingsFolders{program, ""}; };
  const QByteArray settingsBefore = Bytes(SettingsFile());
  QStringList questions;
  platform::DialogHooks().MessageDlg = [&questions, quit](const platform::TMessageDlg& dialog) {
    questions << dialog.Text;
    const bool yesNo = dialog.Buttons == std::vector{platform::TMsgDlgBtn::mbYes, platform::TMsgDlgBtn::mbNo};
    // A dialog with other buttons, or with the same ones in another order, adds a second entry,
    // and the comparison of the list below fails.
    if (!yesNo) questions << QStringLiteral("other buttons");
    return quit ? platform::TMsgDlgBtn::mbYes : platform::TMsgDlgBtn::mbNo;
  };

  form = NewWindow();
  form->FSurvey.FPoints = {{1, 2, 3, 4, 5, 6, 7}};
  form->FPanoImage[0] = QImage(4, 4, QImage::Format_RGB32);
  form->FRecorder->Sync();
  const QString journal = QString::fromStdString(form->FRecorder->JournalPath());
  QVERIFY(QFile::exists(journal));
  // Only this cause confirms the save dialog, with a name in a missing folder. In the other rows
  // it is cancelled, and the close goes on to the settings file.
  if (cause == QLatin1String("save")) dialogs.Answers = {dir.filePath(QStringLiteral("fehlt/p.txt"))};

  // close returns whether the window accepted it, which must follow the answer given, and is false
  // for a failed save.
  QCOMPARE(form->close(), quit);
  QCOMPARE(dialogs.Errors, QStringList{error});
  if (cause == QLatin1String("save")) {
    QVERIFY(questions.isEmpty());
  } else {
    QCOMPARE(questions, QStringList{QStringLiteral("Panolot trotzdem beenden? Das zuletzt verwendete Projekt wird "
                                                   "dann beim nächsten Start nicht vorgeschlagen.")});
  }
  QCOMPARE(Bytes(SettingsFile()), settingsBefore);
  QCOMPARE(QFile::exists(journal), !quit);
  QCOMPARE(form->isVisible(), !quit);
  QCOMPARE(form->FSurvey.FPoints.size(), std::size_t{quit ? 0u : 1u});
  QCOMPARE(form->FPanoImage[0].isNull(), quit);
  // After quitting there is no window left to close, and the read-only and the full folder remain
  // as they are, so only the first two causes are tried again.
  if (quit || readOnly || small) return;

  // The cause gone, the next close goes through: save dialog again, then the settings.
  if (cause == QLatin1String("folder")) QVERIFY(QDir(SettingsFile()).removeRecursively());
  // The answers are used up, so the save dialog is cancelled this time, and the earlier failure to
  // save no longer stands in the way.
  dialogs.Calls.clear();
  QVERIFY(form->close());
  QCOMPARE(dialogs.Calls.size(), 1);
  QVERIFY(dialogs.Calls[0].Save);
  // The name the save dialog holds: the one chosen for the failed save, or none, which is an empty line.
  QCOMPARE(Bytes(SettingsFile()), cause == QLatin1String("save")
                                      ? dir.filePath(QStringLiteral("fehlt/p.txt")).toUtf8() + "\r\n"
                                      : QByteArray("\r\n"));
  QVERIFY(form->FSurvey.FPoints.empty());
  QVERIFY(!QFile::exists(journal));
}

// Supplies main with an application object and runs the tests. The moc file has to be included
// after the class, because Q_OBJECT is used in a source file and not in a header.
QTEST_MAIN(ProjectCommandsTest)
#include "ProjectCommands_qtest.moc"
