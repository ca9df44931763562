#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "mainwindow/AsideSessionDialog.h"
#include "mainwindow/ChangeRecorder.h"
#include "mainwindow/ProjectCommands.h"
#include "mainwindow/Unit1.h"
#include "persistence/ProjectFile.h"
#include "persistence/Settings.h"
#include "tests/support/BmpWriter.h"
#include "tests/support/SurveyFixtures.h"
#include "tests/support/SurveyWindow.h"
#include "tests/support/TempFolders.h"

using surveywindow::Picture;
using surveywindow::Press;
using surveywindow::StorePoint;
using surveywindow::TWindowPicture;
using platform::TMsgDlgBtn;

class CrashJournalTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void aRunWithoutChangesLeavesNoJournal();
  void everythingComesBackAfterACrash();
  void declinedJournalIsSetAsideAndTheStartGoesOn();
  void aFullCloseRemovesTheJournal();
  void journalsOfRunningWindowsAreNotOffered();
  void aRestoredProjectIsNotLoadedAgain();
  void aTornLastRecordIsDroppedAndWrittenOver();
  void aFullDiskLosesNoPoint();

  void aSetAsideSessionIsBroughtBackInPlaceOfTheSurveyHeld();
  void anUnreadableSetAsideSessionChangesNothing();
  void aTornSetAsideSessionIsRestoredAsFarAsItReadsAndKept();
  void theItemIsEnabledOnlyWhileASessionIsSetAside();
  void theListShowsTheSessionsNewestFirst();

 private:
  // A run that stores the points and crashes, declined at the next start: its journal set aside, and what it held.
  QString SetAside(const std::vector<Extended>& azimuths, TWindowPicture& held);
  // Chooses the row of the list dialog (-1: cancels it) and records the rows it showed.
  void ChooseAside(int row);
  QStringList shownRows;

  QString Pano(const QString& name, uint32_t colour);
  QStringList Journals(const QString& pattern = QStringLiteral("Sitzung-*.journal")) const;
  void Align(TForm1& form);

  std::unique_ptr<QTemporaryDir> root;
  QString journalFolder;
  QString settingsFolder;
  surveywindow::TDialogs dialogs;
};

void CrashJournalTest::init() {
  QLocale::setDefault(QLocale(QLocale::German));
  QApplication::setQuitOnLastWindowClosed(false);
  root = std::make_unique<QTemporaryDir>();
  QVERIFY(root->isValid());
  journalFolder = root->filePath(QStringLiteral("daten"));
  settingsFolder = root->filePath(QStringLiteral("programm"));
  QVERIFY(QDir().mkpath(settingsFolder));
  const std::string journal = journalFolder.toStdString();
  JournalFolderHook() = [journal] { return journal; };
  const std::string settings = settingsFolder.toStdString() + "/";
  SettingsFoldersHook() = [settings] { return TSettingsFolders{settings, ""}; };
  dialogs = surveywindow::TDialogs{};
  dialogs.Install();
}

void CrashJournalTest::cleanup() {
  platform::DialogHooks() = platform::TDialogHooks{};
  AsideSessionDialogHook() = nullptr;
  JournalFolderHook() = nullptr;
  SettingsFoldersHook() = nullptr;
  root.reset();
}

QString CrashJournalTest::Pano(const QString& name, uint32_t colour) {
  const QString path = root->filePath(name);
  bmptest::BmpShape shape;
  shape.width = 8;
  shape.height = 4;
  bmptest::WriteBmpFile(path.toStdString(), shape, [colour](int x, int) { return colour ^ static_cast<uint32_t>(x); });
  return path;
}

QStringList CrashJournalTest::Journals(const QString& pattern) const {
  return QDir(journalFolder).entryList({pattern}, QDir::Files);
}

// The flat test alignment, set as the project loader would set it; the next command journals it.
void CrashJournalTest::Align(TForm1& form) {
  form.FSurvey.Alignment = FlatAlignment();
}

void CrashJournalTest::aRunWithoutChangesLeavesNoJournal() {
  auto form = surveywindow::ShownWindow();
  Press(*form, Qt::Key_Escape);
  Press(*form, Qt::Key_Left);
  form->Speichern1->trigger();  // cancelled
  QVERIFY(Journals().isEmpty());
  form.reset();
  form = surveywindow::ShownWindow();
  QVERIFY(dialogs.Questions.isEmpty());
  QCOMPARE(dialogs.Errors, QStringList{});
}

// Paths, pictures, alignment values typed and aimed, points stored and deleted with their table labels, the
// caption and the dialogs' names: all as they were, values bit for bit; and the restored run goes on writing
// the same journal, so that a second crash loses nothing either.
void CrashJournalTest::everythingComesBackAfterACrash() {
  auto form = surveywindow::ShownWindow();
  dialogs.Files = {Pano(QStringLiteral("p0.bmp"), 0x204060), Pano(QStringLiteral("p1.bmp"), 0x604020),
                   Pano(QStringLiteral("p2.bmp"), 0x406020), root->filePath(QStringLiteral("gibt-es-nicht.bmp"))};
  dialogs.Inputs = {QStringLiteral("1,75")};
  form->Standortpanoladen1->trigger();
  form->Vermessungspano1laden1->trigger();
  form->Vermessungspano2laden1->trigger();
  // A path without a file: the path changes, the picture stays the one of p2.bmp.
  form->Vermessungspano2laden1->trigger();

  TCursorPoint& cursor = form->FSurvey.FCursor;
  cursor.P0a = 90.000000000000000001L;
  cursor.P0e = -0.5L;
  dialogs.Inputs = {QStringLiteral("10,25")};
  Press(*form, Qt::Key_F9);
  Press(*form, Qt::Key_Return);
  cursor.P0a = 359.99L;
  cursor.P0e = 0.1L;
  dialogs.Inputs = {QStringLiteral("9,5")};
  Press(*form, Qt::Key_F10);
  Press(*form, Qt::Key_Return);
  Press(*form, Qt::Key_F11);
  cursor.P1a = 270.1L;
  cursor.P1e = 0.25L;
  Press(*form, Qt::Key_Return);
  Press(*form, Qt::Key_F12);
  cursor.P2a = 180.2L;
  cursor.P2e = -0.1L;
  Press(*form, Qt::Key_Return);

  StorePoint(*form, 12.3456789012345678L, -3.1L, 7.123456789L);
  StorePoint(*form, 45, 10.5L, 1.0L / 3);
  StorePoint(*form, 200.25L, 0, 55000);
  StorePoint(*form, 300.000000000001L, 89.9L, 2.5L);
  form->StringGrid1->SetRow(2);
  form->Punktlschen1->trigger();
  StorePoint(*form, 1, 1, 1.01L);
  dialogs.Files = {root->filePath(QStringLiteral("projekt.txt"))};
  form->Speichern1->trigger();
  QCOMPARE(dialogs.Errors, QStringList{});
  QCOMPARE(form->FSurvey.FPoints.size(), std::size_t{4});
  QCOMPARE(form->StringGrid1->Cell(0, 4), QStringLiteral(".3"));

  const TWindowPicture before = Picture(*form);
  const QString journal = QString::fromStdString(form->FRecorder->JournalPath());
  QVERIFY(QFile::exists(journal));
  form.reset();  // as a crash leaves it: no close sequence

  dialogs.Answers = {TMsgDlgBtn::mbYes};
  form = surveywindow::ShownWindow();
  QCOMPARE(dialogs.Questions.size(), 1);
  QVERIFY(dialogs.Questions[0].contains(QStringLiteral("4 Punkte")));
  surveywindow::VerifyPicture(*form, before);
  if (QTest::currentTestFailed()) return;
  QCOMPARE(QString::fromStdString(form->FRecorder->JournalPath()), journal);

  StorePoint(*form, 100, 2, 3);
  const TWindowPicture second = Picture(*form);
  form.reset();
  dialogs.Answers = {TMsgDlgBtn::mbYes};
  form = surveywindow::ShownWindow();
  surveywindow::VerifyPicture(*form, second);
  QCOMPARE(Journals().size(), 1);
  QCOMPARE(dialogs.Errors, QStringList{});
}

void CrashJournalTest::declinedJournalIsSetAsideAndTheStartGoesOn() {
  WriteSettings(TSettingsFolders{settingsFolder.toStdString() + "/", ""}, "/alt/projekt.txt");
  dialogs.Files = {std::nullopt};
  auto form = surveywindow::ShownWindow();
  Align(*form);
  StorePoint(*form, 10, 0, 5);
  StorePoint(*form, 20, 0, 5);
  const QByteArray kept = [&] {
    QFile file(QString::fromStdString(form->FRecorder->JournalPath()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();
  form.reset();

  dialogs.Answers = {TMsgDlgBtn::mbNo};
  dialogs.FileTitles.clear();
  form = surveywindow::ShownWindow();
  QCOMPARE(dialogs.Questions.size(), 1);
  QVERIFY(form->FSurvey.FPoints.empty());
  QCOMPARE(form->StringGrid1->RowCount(), 2);
  // Then the start goes on as the settings file says: the last project is proposed.
  QCOMPARE(dialogs.FileTitles, QStringList{QStringLiteral("Koordinaten &laden..")});
  QVERIFY(Journals().isEmpty());
  const QStringList aside = Journals(QStringLiteral("Beiseite-*.journal"));
  QCOMPARE(aside.size(), 1);
  QFile file(QDir(journalFolder).filePath(aside[0]));
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(file.readAll(), kept);
  form.reset();

  // Set aside, it is not offered again.
  form = surveywindow::ShownWindow();
  QCOMPARE(dialogs.Questions.size(), 1);
  QCOMPARE(dialogs.Errors, QStringList{});
}

void CrashJournalTest::aFullCloseRemovesTheJournal() {
  auto form = surveywindow::ShownWindow();
  Align(*form);
  StorePoint(*form, 10, 0, 5);
  QCOMPARE(Journals().size(), 1);

  // A close that fails in its save keeps the window, its data and the journal.
  dialogs.Files = {root->filePath(QStringLiteral("fehlt/projekt.txt"))};
  QVERIFY(!form->close());
  QCOMPARE(dialogs.Errors.size(), 1);
  QCOMPARE(Journals().size(), 1);

  // Cancelling the save prompt still runs the whole close sequence.
  QVERIFY(form->close());
  QVERIFY(Journals().isEmpty());
  form.reset();
  form = surveywindow::ShownWindow();
  QVERIFY(dialogs.Questions.isEmpty());
}

void CrashJournalTest::journalsOfRunningWindowsAreNotOffered() {
  auto first = surveywindow::ShownWindow();
  Align(*first);
  StorePoint(*first, 10, 0, 5);
  auto second = surveywindow::ShownWindow();
  QVERIFY(dialogs.Questions.isEmpty());
  Align(*second);
  StorePoint(*second, 20, 0, 6);
  QCOMPARE(Journals().size(), 2);
  QVERIFY(first->FRecorder->JournalPath() != second->FRecorder->JournalPath());

  // The second crashes while the first runs on: a new window offers only the second's survey.
  const TWindowPicture lost = Picture(*second);
  second.reset();
  dialogs.Answers = {TMsgDlgBtn::mbYes};
  auto third = surveywindow::ShownWindow();
  QCOMPARE(dialogs.Questions.size(), 1);
  surveywindow::VerifyPicture(*third, lost);
  QCOMPARE(first->FSurvey.FPoints.size(), std::size_t{1});
  QCOMPARE(first->FSurvey.FPoints[0].P0a, 10.0);
}

void CrashJournalTest::aRestoredProjectIsNotLoadedAgain() {
  TSurvey project;
  project.Alignment = FlatAlignment();
  project.FPoints = {{10, 0, 5, 0, 0, 0, 0}, {20, 0, 5, 0, 0, 0, 0}};
  const QString path = root->filePath(QStringLiteral("projekt.txt"));
  SaveProjectFile(path.toStdString(), project, ',');
  WriteSettings(TSettingsFolders{settingsFolder.toStdString() + "/", ""}, path.toStdString());

  dialogs.Files = {path};
  auto form = surveywindow::ShownWindow();
  QCOMPARE(form->FSurvey.FPoints.size(), std::size_t{2});
  StorePoint(*form, 30, 0, 5);
  const TWindowPicture before = Picture(*form);
  QVERIFY(!before.LoadEnabled);
  form.reset();

  dialogs.Answers = {TMsgDlgBtn::mbYes};
  dialogs.FileTitles.clear();
  form = surveywindow::ShownWindow();
  // One project per run: the restored run had loaded it, so the start proposes none.
  QVERIFY(dialogs.FileTitles.isEmpty());
  surveywindow::VerifyPicture(*form, before);
  QCOMPARE(dialogs.Errors, QStringList{});
}

void CrashJournalTest::aTornLastRecordIsDroppedAndWrittenOver() {
  auto form = surveywindow::ShownWindow();
  Align(*form);
  StorePoint(*form, 10, 0, 5);
  StorePoint(*form, 20, 0, 5);
  const TWindowPicture two = Picture(*form);
  const QString journal = QString::fromStdString(form->FRecorder->JournalPath());
  form.reset();
  {
    // The start of a record that the crash cut short.
    QFile file(journal);
    QVERIFY(file.open(QIODevice::Append));
    file.write(QByteArray("\x40\x00\x00\x00\x12\x34", 6));
  }
  dialogs.Answers = {TMsgDlgBtn::mbYes};
  form = surveywindow::ShownWindow();
  surveywindow::VerifyPicture(*form, two);
  StorePoint(*form, 30, 0, 5);
  const TWindowPicture three = Picture(*form);
  form.reset();
  dialogs.Answers = {TMsgDlgBtn::mbYes};
  form = surveywindow::ShownWindow();
  surveywindow::VerifyPicture(*form, three);
}

// When the disk is full the journal cannot take the next point; once there is room again, the next change writes
// a new journal with the whole survey.
void CrashJournalTest::aFullDiskLosesNoPoint() {
  testfolders::TSmallFileSystem disk(64);
  if (!disk.Ok()) QSKIP(disk.Why().c_str());
  const std::string folder = disk.Folder() + "daten";
  JournalFolderHook() = [folder] { return folder; };
  journalFolder = QString::fromStdString(folder);

  auto form = surveywindow::ShownWindow();
  Align(*form);
  StorePoint(*form, 0, 0, 5);
  const std::string full = form->FRecorder->JournalPath();
  {
    // Everything the disk has left goes to another file.
    const int fd = ::open(disk.File("filler").c_str(), O_WRONLY | O_CREAT, 0600);
    QVERIFY(fd >= 0);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, "x", 1) > 0) {
    }
    ::close(fd);
  }
  // Points go on being stored; the journal's last page fills up, and then it takes no more.
  std::uintmax_t size = 0;
  int point = 1;
  for (; point < 500; ++point) {
    StorePoint(*form, point, 0, 5);
    const std::uintmax_t now = std::filesystem::file_size(full);
    if (now == size) break;
    size = now;
  }
  QVERIFY2(point < 500, "the journal never ran out of room");
  QCOMPARE(dialogs.Errors, QStringList{});
  std::filesystem::remove(disk.File("filler"));
  StorePoint(*form, 1000, 0, 5);
  QVERIFY(form->FRecorder->JournalPath() != full);
  QVERIFY(!std::filesystem::exists(full));
  const TWindowPicture four = Picture(*form);
  QCOMPARE(four.Points.size(), static_cast<std::size_t>(point + 2));
  form.reset();

  dialogs.Answers = {TMsgDlgBtn::mbYes};
  form = surveywindow::ShownWindow();
  surveywindow::VerifyPicture(*form, four);
  QCOMPARE(Journals().size(), 1);
}

QString CrashJournalTest::SetAside(const std::vector<Extended>& azimuths, TWindowPicture& held) {
  const QStringList before = Journals(QStringLiteral("Beiseite-*.journal"));
  {
    auto form = surveywindow::ShownWindow();
    Align(*form);
    for (const Extended azimuth : azimuths) StorePoint(*form, azimuth, 1, 5);
    held = Picture(*form);
  }
  dialogs.Answers = {TMsgDlgBtn::mbNo};
  surveywindow::ShownWindow().reset();
  for (const QString& name : Journals(QStringLiteral("Beiseite-*.journal")))
    if (!before.contains(name)) return QDir(journalFolder).filePath(name);
  return QString();
}

void CrashJournalTest::ChooseAside(int row) {
  shownRows.clear();
  AsideSessionDialogHook() = [this, row](TAsideSessionDialog& dialog) {
    for (int i = 0; i < dialog.LstSitzungen->topLevelItemCount(); ++i) shownRows << dialog.LstSitzungen->topLevelItem(i)->text(1);
    if (row < 0) return false;
    dialog.Choose(row);
    return true;
  };
}

namespace {

QByteArray FileContents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// The survey held now is offered for saving (a save that fails stops everything), then set aside in turn, so that
// the two can be swapped back; the restored survey is journaled again, and its file set aside goes.
void CrashJournalTest::aSetAsideSessionIsBroughtBackInPlaceOfTheSurveyHeld() {
  TWindowPicture first;
  const QString aside = SetAside({10, 20, 30}, first);
  QVERIFY(!aside.isEmpty());

  auto form = surveywindow::ShownWindow();
  Align(*form);
  StorePoint(*form, 200, 0, 7);
  const std::string running = form->FRecorder->JournalPath();
  QVERIFY(form->Rckgngig1->isEnabled());

  ChooseAside(0);
  dialogs.Files = {root->filePath(QStringLiteral("fehlt/projekt.txt"))};
  form->BeiseitegelegteSitzungwiederherstellen1->trigger();
  QCOMPARE(shownRows, QStringList{QStringLiteral("3 Punkte")});
  QCOMPARE(dialogs.Errors.size(), 1);
  QCOMPARE(form->FSurvey.FPoints.size(), std::size_t{1});
  QVERIFY(QFile::exists(aside));
  QCOMPARE(form->FRecorder->JournalPath(), running);
  // The save dialog keeps the name it was given; the rest is as it was.
  const TWindowPicture second = Picture(*form);

  dialogs.Errors.clear();
  dialogs.Files = {std::nullopt};
  form->BeiseitegelegteSitzungwiederherstellen1->trigger();
  QCOMPARE(dialogs.Errors, QStringList{});
  surveywindow::VerifyPicture(*form, first);
  QVERIFY(!form->Rckgngig1->isEnabled());
  QVERIFY(!QFile::exists(aside));
  QVERIFY(!QFile::exists(QString::fromStdString(running)));
  QCOMPARE(Journals().size(), 1);
  // The survey held before is the one set aside now.
  const std::vector<TAsideSession> sessions = form->FRecorder->AsideSessions();
  QCOMPARE(sessions.size(), std::size_t{1});
  QCOMPARE(sessions[0].Points, std::size_t{1});

  // The restored survey goes on like any other: a crash now brings back it and what followed.
  StorePoint(*form, 40, 1, 5);
  const TWindowPicture third = Picture(*form);
  form.reset();
  dialogs.Answers = {TMsgDlgBtn::mbYes};
  form = surveywindow::ShownWindow();
  surveywindow::VerifyPicture(*form, third);

  // And the other way round, without a question to save: nothing had changed since the start.
  auto fresh = surveywindow::ShownWindow();
  dialogs.FileTitles.clear();
  ChooseAside(0);
  fresh->BeiseitegelegteSitzungwiederherstellen1->trigger();
  QVERIFY(dialogs.FileTitles.isEmpty());
  surveywindow::VerifyPicture(*fresh, second);
  QCOMPARE(dialogs.Errors, QStringList{});
}

void CrashJournalTest::anUnreadableSetAsideSessionChangesNothing() {
  QVERIFY(QDir().mkpath(journalFolder));
  const QString aside = QDir(journalFolder).filePath(QStringLiteral("Beiseite-2024-05-01_14-03-22.journal"));
  {
    QFile file(aside);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Panolot-Journ\x00\x01 kaputt", 22);
  }
  const QByteArray bytes = FileContents(aside);
  auto form = surveywindow::ShownWindow();
  Align(*form);
  StorePoint(*form, 10, 0, 5);
  const TWindowPicture held = Picture(*form);

  ChooseAside(0);
  form->BeiseitegelegteSitzungwiederherstellen1->trigger();
  QCOMPARE(shownRows, QStringList{QStringLiteral("nicht lesbar")});
  QCOMPARE(dialogs.Errors.size(), 1);
  QVERIFY(dialogs.Errors[0].startsWith(QStringLiteral("Die beiseitegelegte Sitzung kann nicht wiederhergestellt werden")));
  QVERIFY(dialogs.Errors[0].endsWith(QStringLiteral("Die Datei bleibt unverändert erhalten:\n") + aside));
  // Not even the save question came.
  QVERIFY(dialogs.FileTitles.isEmpty());
  surveywindow::VerifyPicture(*form, held);
  QCOMPARE(FileContents(aside), bytes);
  QCOMPARE(Journals().size(), 1);
}

// A journal set aside whose end is torn or damaged brings back what it recorded up to there; the file stays as it
// is, and the user is told.
void CrashJournalTest::aTornSetAsideSessionIsRestoredAsFarAsItReadsAndKept() {
  TWindowPicture held;
  const QString aside = SetAside({10, 20}, held);
  {
    QFile file(aside);
    QVERIFY(file.open(QIODevice::Append));
    file.write(QByteArray("\x40\x00\x00\x00\x12\x34", 6));
  }
  const QByteArray bytes = FileContents(aside);
  auto form = surveywindow::ShownWindow();
  ChooseAside(0);
  form->BeiseitegelegteSitzungwiederherstellen1->trigger();
  QCOMPARE(shownRows, QStringList{QStringLiteral("2 Punkte, danach beschädigt")});
  QCOMPARE(dialogs.Errors, QStringList{});
  surveywindow::VerifyPicture(*form, held);
  QCOMPARE(dialogs.Messages.size(), 1);
  QVERIFY(dialogs.Messages[0].contains(QStringLiteral("nicht vollständig lesbar")));
  QVERIFY(dialogs.Messages[0].contains(QStringLiteral("2 Punkte")));
  QCOMPARE(FileContents(aside), bytes);
}

void CrashJournalTest::theItemIsEnabledOnlyWhileASessionIsSetAside() {
  auto form = surveywindow::ShownWindow();
  emit form->Extras1->aboutToShow();
  QVERIFY(!form->BeiseitegelegteSitzungwiederherstellen1->isEnabled());
  // Should it be reached all the same, it says why nothing happens.
  form->BeiseitegelegteSitzungwiederherstellen1Click();
  QCOMPARE(dialogs.Messages, QStringList{QStringLiteral("Es gibt keine beiseitegelegte Sitzung.")});

  TWindowPicture held;
  SetAside({10}, held);
  emit form->Extras1->aboutToShow();
  QVERIFY(form->BeiseitegelegteSitzungwiederherstellen1->isEnabled());
}

// The real dialog: the newest session first and chosen, a note that the survey held now is set aside in turn, and
// "Abbrechen" leaves everything as it was.
void CrashJournalTest::theListShowsTheSessionsNewestFirst() {
  TWindowPicture older;
  const QString first = SetAside({10}, older);
  TWindowPicture newer;
  const QString second = SetAside({10, 20}, newer);
  // File times have a resolution of a second or worse: the older one is made older.
  QFile file(first);
  QVERIFY(file.open(QIODevice::ReadWrite));
  QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
  file.close();

  auto form = surveywindow::ShownWindow();
  Align(*form);
  StorePoint(*form, 30, 0, 5);
  const TWindowPicture held = Picture(*form);
  QStringList rows;
  QString note;
  int chosen = -2;
  QTimer answer;
  answer.setInterval(10);
  connect(&answer, &QTimer::timeout, this, [&] {
    auto* dialog = dynamic_cast<TAsideSessionDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    answer.stop();
    for (int i = 0; i < dialog->LstSitzungen->topLevelItemCount(); ++i) rows << dialog->LstSitzungen->topLevelItem(i)->text(1);
    note = dialog->LblHinweis->isVisibleTo(dialog) ? dialog->LblHinweis->text() : QString();
    chosen = dialog->Chosen();
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
      if (button->text() == QStringLiteral("Abbrechen")) QTest::mouseClick(button, Qt::LeftButton);
  });
  answer.start();
  form->BeiseitegelegteSitzungwiederherstellen1->trigger();
  QCOMPARE(rows, (QStringList{QStringLiteral("2 Punkte"), QStringLiteral("1 Punkt")}));
  QCOMPARE(chosen, 0);
  QVERIFY(note.contains(QStringLiteral("ebenfalls beiseitegelegt")));
  surveywindow::VerifyPicture(*form, held);
  QVERIFY(QFile::exists(first) && QFile::exists(second));
  QCOMPARE(dialogs.Errors, QStringList{});
}

QTEST_MAIN(CrashJournalTest)
#include "CrashJournal_qtest.moc"
