/*
 * Drives undo and redo through a real window and compares pictures of it taken before and after
 * each step. Points are stored, deleted or loaded as a user would do it, then Ctrl+Z and Ctrl+Y
 * walk the history, and each stop must match the picture taken when the window was first in that
 * state. Every test gets a new window, built after the settings and dialog hooks are set. The last
 * test also turns on the journal and rebuilds the window from it.
 */
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "mainwindow/ChangeRecorder.h"
#include "mainwindow/ProjectCommands.h"
#include "mainwindow/Unit1.h"
#include "persistence/ProjectFile.h"
#include "tests/support/SurveyFixtures.h"
#include "tests/support/SurveyWindow.h"

using surveywindow::Picture;
using surveywindow::Press;
using surveywindow::StorePoint;
using surveywindow::TWindowPicture;
using surveywindow::VerifyPicture;

class UndoRedoTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void theMenuOffersBothWithTheirKeys();
  void storesAreTakenBackAndDoneAgain();
  void aDeleteIsTakenBackWithItsRowAndLabel();
  void aNewChangeEndsWhatCouldBeDoneAgain();
  void aLoadStartsTheHistoryAgain();
  void aModeInProgressBlocksBoth();
  void stepsTakenBackSurviveACrash();

 private:
  // Goes through the shortcut and not the slot, so a disabled menu entry stops it as it would stop
  // a user.
  void Undo() { Press(*form, Qt::Key_Z, Qt::ControlModifier); }
  void Redo() { Press(*form, Qt::Key_Y, Qt::ControlModifier); }
  void StoreFour();

  // One folder serves all tests for settings, journal and project file; it outlives each window.
  QTemporaryDir dir;
  std::unique_ptr<TForm1> form;
  surveywindow::TDialogs dialogs;
};

void UndoRedoTest::init() {
  // German writes the decimal comma, in keeping with the ',' given to SaveProjectFile below.
  QLocale::setDefault(QLocale(QLocale::German));
  QApplication::setQuitOnLastWindowClosed(false);
  const std::string settings = dir.path().toStdString() + "/";
  // Captures the path by value, since the hook is called after init has returned.
  SettingsFoldersHook() = [settings] { return TSettingsFolders{settings, ""}; };
  dialogs = surveywindow::TDialogs{};
  dialogs.Install();
  form = surveywindow::ShownWindow();
  // Written straight into the survey, so it is no step in the history: undo is still expected to
  // be disabled afterwards.
  form->FSurvey.Alignment = FlatAlignment();
}

void UndoRedoTest::cleanup() {
  form.reset();
  platform::DialogHooks() = platform::TDialogHooks{};
  SettingsFoldersHook() = nullptr;
  JournalFolderHook() = nullptr;
  // Stands last because a failing QCOMPARE returns at once and would leave the hooks set for the
  // next test.
  QCOMPARE(dialogs.Errors, QStringList{});
}

void UndoRedoTest::StoreFour() {
  StorePoint(*form, 10.125L, -1.5L, 4.0L / 3);
  StorePoint(*form, 20.25L, 2.5L, 5.5L);
  StorePoint(*form, 30.375L, 0, 6.75L);
  StorePoint(*form, 40.5L, 3, 8);
  QCOMPARE(form->FSurvey.FPoints.size(), std::size_t{4});
}

void UndoRedoTest::theMenuOffersBothWithTheirKeys() {
  const QList<QAction*> actions = form->Extras1->actions();
  QVERIFY(actions.contains(form->Rckgngig1));
  QVERIFY(actions.contains(form->Wiederholen1));
  QVERIFY(actions.contains(form->PunktealsXYZexportieren1));
  QCOMPARE(form->Rckgngig1->text(), QStringLiteral("Rückgängig"));
  QCOMPARE(form->Wiederholen1->text(), QStringLiteral("Wiederholen"));
  QCOMPARE(form->PunktealsXYZexportieren1->text(), QStringLiteral("Punkte als XYZ exportieren..."));
  QCOMPARE(form->Rckgngig1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
  QCOMPARE(form->Wiederholen1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Y));
  // Nothing to take back at the start of a run.
  QVERIFY(!form->Rckgngig1->isEnabled());
  QVERIFY(!form->Wiederholen1->isEnabled());
}

void UndoRedoTest::storesAreTakenBackAndDoneAgain() {
  const TWindowPicture empty = Picture(*form);
  StorePoint(*form, 10.125L, -1.5L, 4.0L / 3);
  const TWindowPicture one = Picture(*form);
  StorePoint(*form, 20.25L, 2.5L, 5.5L);
  const TWindowPicture two = Picture(*form);
  StorePoint(*form, 30.375L, 0, 6.75L);
  const TWindowPicture three = Picture(*form);

  Undo();
  VerifyPicture(*form, two);
  // The blank row is current again and no point is selected, as after the store.
  QCOMPARE(form->StringGrid1->Row(), 3);
  // Points 0 and 1 are left, so index 2 names none. TakeOut lowers an FSelected above the count to
  // the count.
  QCOMPARE(form->FSurvey.FSelected, 2);
  Undo();
  Undo();
  VerifyPicture(*form, empty);
  QVERIFY(!form->Rckgngig1->isEnabled());
  // One undo more than there are steps must change nothing; the extra redo at the end checks the
  // other direction.
  Undo();
  VerifyPicture(*form, empty);

  Redo();
  VerifyPicture(*form, one);
  Redo();
  Redo();
  VerifyPicture(*form, three);
  QCOMPARE(form->FSurvey.FSelected, 3);
  QVERIFY(!form->Wiederholen1->isEnabled());
  Redo();
  VerifyPicture(*form, three);
}

// The point comes back at its place with its row and label, current and selected, the cursor on it; the rows after
// it move down again. Labels repeated by a store after a delete stay as they were.
void UndoRedoTest::aDeleteIsTakenBackWithItsRowAndLabel() {
  StoreFour();
  const TWindowPicture four = Picture(*form);
  // Row 3 holds the point at index 2, as row 0 lies above the points.
  form->StringGrid1->SetRow(3);
  form->Punktlschen1->trigger();
  const TWindowPicture deleted = Picture(*form);
  // The fourth point keeps its label when its row moves up from 4 to 3.
  QCOMPARE(deleted.Table[3][0], QStringLiteral(".3"));
  StorePoint(*form, 50, 0, 9);
  const TWindowPicture storedAfter = Picture(*form);
  // The new point gets the same label again, so ".3" now stands twice. Undo and redo have to carry
  // labels along, as numbering the rows afresh would lose this.
  QCOMPARE(storedAfter.Table[4][0], QStringLiteral(".3"));

  Undo();
  VerifyPicture(*form, deleted);
  Undo();
  VerifyPicture(*form, four);
  QCOMPARE(form->StringGrid1->Row(), 3);
  QCOMPARE(form->FSurvey.FSelected, 2);
  // 30.375 and 6.75 are exact in binary, so they can be compared without a tolerance.
  QCOMPARE(form->FSurvey.FCursor.P0a, 30.375L);
  QCOMPARE(form->FSurvey.FCursor.P0m, 6.75L);

  // Done again, the delete leaves the table as the user's delete left it.
  Redo();
  VerifyPicture(*form, deleted);
  QCOMPARE(form->StringGrid1->Row(), 3);
  Redo();
  VerifyPicture(*form, storedAfter);
}

void UndoRedoTest::aNewChangeEndsWhatCouldBeDoneAgain() {
  StoreFour();
  Undo();
  Undo();
  QVERIFY(form->Wiederholen1->isEnabled());
  // Three points now: four stored, two taken back, one new. The store drops the two steps that
  // could have been done again.
  StorePoint(*form, 60, 0, 5);
  const TWindowPicture now = Picture(*form);
  QVERIFY(!form->Wiederholen1->isEnabled());
  Redo();
  VerifyPicture(*form, now);
  // Back to the start of the run, and no further.
  for (int i = 0; i < 5; ++i) Undo();
  // The history held three steps, so the last two of the five calls found nothing to take back.
  QVERIFY(form->FSurvey.FPoints.empty());
  // Row 0 and the blank row remain when no point is left.
  QCOMPARE(form->StringGrid1->RowCount(), 2);
}

void UndoRedoTest::aLoadStartsTheHistoryAgain() {
  StorePoint(*form, 10, 0, 5);
  TSurvey project;
  project.Alignment = FlatAlignment();
  project.FPoints = {{100, 0, 5, 0, 0, 0, 0}};
  const QString path = dir.filePath(QStringLiteral("projekt.txt"));
  SaveProjectFile(path.toStdString(), project, ',');
  dialogs.Files = {path};
  form->Laden1->trigger();
  // The load adds its one point to the one already stored and does not replace it.
  QCOMPARE(form->FSurvey.FPoints.size(), std::size_t{2});
  const TWindowPicture loaded = Picture(*form);
  QVERIFY(!form->Rckgngig1->isEnabled());
  Undo();
  VerifyPicture(*form, loaded);
  StorePoint(*form, 20, 0, 5);
  Undo();
  // The first undo took back the store made after the load; this one must not reach past the load
  // to the store before it.
  Undo();
  VerifyPicture(*form, loaded);
}

void UndoRedoTest::aModeInProgressBlocksBoth() {
  StoreFour();
  Undo();
  const TWindowPicture three = Picture(*form);
  for (const int key : {Qt::Key_F2, Qt::Key_F9}) {
    Press(*form, key);
    QVERIFY(form->FSurvey.FMode != imIdle);
    QVERIFY(!form->Rckgngig1->isEnabled());
    QVERIFY(!form->Wiederholen1->isEnabled());
    Undo();
    Redo();
    // Calling the slots directly gets past the disabled menu entries, so here the mode check in
    // Step has to hold.
    form->Rckgngig1Click();
    form->Wiederholen1Click();
    VerifyPicture(*form, three);
    Press(*form, Qt::Key_Escape);
  }
  QVERIFY(form->Rckgngig1->isEnabled());
  // The blocked calls must not have used up or cleared any step: this undo still goes from three
  // points to two.
  Undo();
  QCOMPARE(form->FSurvey.FPoints.size(), std::size_t{2});
}

// Taking back and doing again are journaled like any other change.
void UndoRedoTest::stepsTakenBackSurviveACrash() {
  // The window from init was built before the journal folder was set, so it is replaced by one
  // built with the hook in place.
  form.reset();
  const std::string journal = dir.filePath(QStringLiteral("journal")).toStdString();
  JournalFolderHook() = [journal] { return journal; };
  form = surveywindow::ShownWindow();
  form->FSurvey.Alignment = FlatAlignment();
  StoreFour();
  form->StringGrid1->SetRow(2);
  form->Punktlschen1->trigger();
  // The first undo brings the deleted point back, the second takes away the fourth, and the redo
  // stores it again, which leaves four points.
  Undo();
  Undo();
  Redo();
  const TWindowPicture before = Picture(*form);
  // The window goes without saving, so the next one has only the journal to restore the points
  // from.
  form.reset();
  // Has to be set before the window is built, which asks its question while starting.
  dialogs.Answers = {platform::TMsgDlgBtn::mbYes};
  form = surveywindow::ShownWindow();
  VerifyPicture(*form, before);
}

QTEST_MAIN(UndoRedoTest)
#include "UndoRedo_qtest.moc"
