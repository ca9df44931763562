/*
 * Drives the alignment command in a real window by pressing Ctrl+F9, while hooks answer for the
 * prompt, the alignment and the report. init installs the common hooks and opens a window with a
 * known alignment, LoadPictures makes the command available, and AlignWith runs it once with a
 * chosen result and a chosen answer to the report. The hooks note what they are given in prompts,
 * reports and typedDistance, which the tests then compare. Error dialogs are collected too, and
 * cleanup fails a test that leaves one behind.
 */
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "core/Errors.h"
#include "core/LabelTexts.h"
#include "mainwindow/AlignmentReportDialog.h"
#include "mainwindow/AutoAlignCommand.h"
#include "mainwindow/ChangeRecorder.h"
#include "mainwindow/ProjectCommands.h"
#include "mainwindow/Unit1.h"
#include "tests/support/SurveyFixtures.h"
#include "tests/support/SurveyWindow.h"

using surveywindow::Press;

// The Extras command around the alignment: its item and key, the distance asked for, the report, the values set
// as one step that Ctrl+Z takes back and the journal keeps, and refusals. The alignment itself is stood in for.
class AutoAlignTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs these two before and after each test function, so every test gets its own window.
  void init();
  void cleanup();

  void theItemWaitsForAllThreePictures();
  void takenValuesAreOneStepTakenBackAndDoneAgain();
  void abbrechenInTheReportKeepsTheAlignment();
  void aRefusalIsShownAndChangesNothing();
  void takenValuesSurviveACrash();

 private:
  void LoadPictures();
  void AlignWith(const TPanoAlignment& result, bool take);

  // One folder for the whole run, so settings written by one test are still there for the next.
  QTemporaryDir dir;
  std::unique_ptr<TForm1> form;
  surveywindow::TDialogs dialogs;
  QStringList prompts;
  QStringList reports;
  double typedDistance = 0;
};

namespace {

TPanoAlignment FoundAlignment() {
  TPanoAlignment a;
  a.P1v0a = 92.75L;
  a.P1v0e = -4.65L;
  a.P1v0m = 19.65L;
  a.P2v0a = 16.07L;
  a.P2v0e = -5.38L;
  a.P2v0m = 17;
  a.P0NPHoehe = 1.6L;
  a.P0v1a = 253.25L;
  a.P0v1e = -4.65L;
  a.P0v2a = 60.07L;
  a.P0v2e = -5.38L;
  return a;
}

}  // namespace

void AutoAlignTest::init() {
  // The expected texts use a decimal comma, as in "19,5" and "[10,00]", so the locale must not
  // depend on the machine.
  QLocale::setDefault(QLocale(QLocale::German));
  // Tests close the only window and may open another; without this, closing it would quit the
  // application.
  QApplication::setQuitOnLastWindowClosed(false);
  const std::string settings = dir.path().toStdString() + "/";
  // The path is captured by value, because the local string is gone by the time the hook is
  // called.
  SettingsFoldersHook() = [settings] { return TSettingsFolders{settings, ""}; };
  dialogs = surveywindow::TDialogs{};
  dialogs.Install();
  prompts.clear();
  reports.clear();
  // The prompt's proposal is recorded; the answer is the test's, and a null string cancels the prompt.
  platform::DialogHooks().InputQuery = [this](const QString&, const QString& prompt,
                                              const QString& proposal) -> std::optional<QString> {
    prompts << prompt + QStringLiteral(" [") + proposal + QStringLiteral("]");
    // With nothing queued the proposal is accepted as it stands. A queued empty string is not
    // null, so it counts as a confirmed empty field and not as cancelling.
    const QString answer = dialogs.Inputs.isEmpty() ? proposal : dialogs.Inputs.takeFirst();
    if (answer.isNull()) return std::nullopt;
    return answer;
  };
  // Opened after the hooks are in place, so that they already apply while the window is being
  // built.
  form = surveywindow::ShownWindow();
  form->FSurvey.Alignment = FlatAlignment();
}

void AutoAlignTest::cleanup() {
  // The window goes first, while the hooks it may still call are set.
  form.reset();
  platform::DialogHooks() = platform::TDialogHooks{};
  AutoAlignHook() = nullptr;
  AlignmentReportHook() = nullptr;
  SettingsFoldersHook() = nullptr;
  JournalFolderHook() = nullptr;
  // Stands last because a failing QCOMPARE returns at once, which would leave hooks set for the
  // next test.
  QCOMPARE(dialogs.Errors, QStringList{});
}

void AutoAlignTest::LoadPictures() {
  // One shared picture of the right size stands for all three.
  QImage picture(8160, 3060, QImage::Format_RGB32);
  picture.fill(Qt::gray);
  for (QImage& image : form->FPanoImage) image = picture;
  // Sends by hand what opening the menu would send, so that the item's enabled state is brought up
  // to date with the pictures.
  emit form->Extras1->aboutToShow();
}

// Both hooks stay set after the run until a test replaces them or cleanup clears them. A check
// that fails in here ends only this helper, not the test that called it.
void AutoAlignTest::AlignWith(const TPanoAlignment& result, bool take) {
  AutoAlignHook() = [this, result](const alignment::TAlignmentInput& input, const alignment::TAlignProgress& progress) {
    typedDistance = input.Distance;
    // Reports progress once midway, so the path to the progress dialog is used as well.
    progress(0.5);
    alignment::TAlignmentFindings findings;
    findings.Alignment = result;
    return std::optional<alignment::TAlignmentFindings>(findings);
  };
  AlignmentReportHook() = [this, take](const QString& report) {
    reports << report;
    return take;
  };
  Press(*form, Qt::Key_F9, Qt::ControlModifier);
  // Back from the progress dialog, the window has the keys again.
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
}

void AutoAlignTest::theItemWaitsForAllThreePictures() {
  QVERIFY(form->Extras1->actions().contains(form->Panoramenautomatischausrichten1));
  QCOMPARE(form->Panoramenautomatischausrichten1->text(), QStringLiteral("Panoramen automatisch ausrichten..."));
  QCOMPARE(form->Panoramenautomatischausrichten1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F9));
  // Two of three pictures are present, so the item has to stay disabled. Their small size does not
  // matter here, as availability depends only on whether a picture is null.
  form->FPanoImage[0] = QImage(16, 8, QImage::Format_RGB32);
  form->FPanoImage[1] = form->FPanoImage[0];
  emit form->Extras1->aboutToShow();
  QVERIFY(!form->Panoramenautomatischausrichten1->isEnabled());
  // The key is pressed although the item is disabled; no report may come of it.
  AlignWith(FoundAlignment(), true);
  QCOMPARE(reports.size(), 0);
  LoadPictures();
  QVERIFY(form->Panoramenautomatischausrichten1->isEnabled());
  // Ctrl+F9 is the command, not F9's aim.
  AlignWith(FoundAlignment(), true);
  // The refused attempt above added nothing, so this run's report is the only one.
  QCOMPARE(reports.size(), 1);
  QCOMPARE(form->FSurvey.FMode, imIdle);
}

void AutoAlignTest::takenValuesAreOneStepTakenBackAndDoneAgain() {
  LoadPictures();
  const TPanoAlignment before = form->FSurvey.Alignment;
  dialogs.Inputs = {QStringLiteral("19,5")};
  AlignWith(FoundAlignment(), true);
  // Proposed from the alignment held: survey position 1 lies 10 m off.
  QCOMPARE(prompts, QStringList{QString::fromUtf8("Waagerechter Abstand Standort – Vermessungsposition 1 (m): [10,00]")});
  // The typed value, not the proposed 10, reaches the alignment, with its comma read as the
  // decimal separator.
  QCOMPARE(typedDistance, 19.5);
  QCOMPARE(reports.size(), 1);
  QVERIFY(reports[0].contains(QStringLiteral("P0 zu P1: 92,75° -4,65° 19,65m")));
  QVERIFY(form->FSurvey.Alignment == FoundAlignment());
  QCOMPARE(form->LblP0zu1->text(), QStringLiteral("92,75° -4,65° 19,65m"));
  QCOMPARE(form->LblP2zu0->text(), QStringLiteral("60,07° -5,38°"));
  QVERIFY(form->Rckgngig1->isEnabled());

  Press(*form, Qt::Key_Z, Qt::ControlModifier);
  QVERIFY(form->FSurvey.Alignment == before);
  // Undoing restores the labels along with the values: before any alignment was shown, this label
  // held its own name as text.
  QCOMPARE(form->LblP0zu1->text(), QStringLiteral("LblP0zu1"));
  QCOMPARE(form->LblP2zu0->text(), QStringLiteral("LblP2zu0"));
  Press(*form, Qt::Key_Y, Qt::ControlModifier);
  QVERIFY(form->FSurvey.Alignment == FoundAlignment());
  QCOMPARE(form->LblP1zu0->text(), QStringLiteral("253,25° -4,65°"));
}

void AutoAlignTest::abbrechenInTheReportKeepsTheAlignment() {
  LoadPictures();
  const TPanoAlignment before = form->FSurvey.Alignment;
  AlignWith(FoundAlignment(), false);
  QCOMPARE(reports.size(), 1);
  QVERIFY(form->FSurvey.Alignment == before);
  QCOMPARE(form->LblP0zu1->text(), QStringLiteral("LblP0zu1"));
  // A declined report records no change, so there is nothing to undo.
  QVERIFY(!form->Rckgngig1->isEnabled());
  // An empty distance starts nothing, and neither does cancelling the prompt, though it proposed a distance.
  int worked = 0;
  // Replaces the hook left by AlignWith with one that only counts. It refers to a local variable,
  // so it must not be called once this test has returned.
  AutoAlignHook() = [&worked](const alignment::TAlignmentInput&, const alignment::TAlignProgress&) {
    ++worked;
    return std::optional<alignment::TAlignmentFindings>();
  };
  // The first answer is an emptied field that is confirmed, the second a null string, which
  // cancels the prompt.
  for (const QString& answer : {QStringLiteral(""), QString()}) {
    dialogs.Inputs = {answer};
    prompts.clear();
    Press(*form, Qt::Key_F9, Qt::ControlModifier);
    QCOMPARE(prompts.size(), 1);
    QVERIFY(prompts[0].endsWith(QStringLiteral("[10,00]")));
  }
  QCOMPARE(worked, 0);
  // Still the one report from the declined run at the top.
  QCOMPARE(reports.size(), 1);
}

void AutoAlignTest::aRefusalIsShownAndChangesNothing() {
  LoadPictures();
  const TPanoAlignment before = form->FSurvey.Alignment;
  const std::string reason = "Die Panoramen lassen sich nicht automatisch ausrichten: zu wenig zu erkennen.";
  // Thrown on the worker thread, so the message has to travel back to the window's thread before
  // it can be shown.
  AutoAlignHook() = [reason](const alignment::TAlignmentInput&,
                             const alignment::TAlignProgress&) -> std::optional<alignment::TAlignmentFindings> {
    throw alignment::EAlignmentRefused(reason);
  };
  Press(*form, Qt::Key_F9, Qt::ControlModifier);
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
  QCOMPARE(dialogs.Errors, QStringList{QString::fromStdString(reason)});
  // Expected errors are taken off the list, since cleanup demands an empty one.
  dialogs.Errors.clear();
  QVERIFY(form->FSurvey.Alignment == before);
  // A distance that is no number is refused before any work.
  dialogs.Inputs = {QStringLiteral("zwanzig")};
  // Puts a working alignment in place of the throwing one, so the empty report list below shows
  // that the distance itself stopped the command.
  AlignWith(FoundAlignment(), true);
  QCOMPARE(dialogs.Errors.size(), 1);
  dialogs.Errors.clear();
  QCOMPARE(reports.size(), 0);
}

void AutoAlignTest::takenValuesSurviveACrash() {
  // The window from init was opened without a journal folder, so it makes way for one opened with
  // the hook set.
  form.reset();
  const std::string journal = dir.filePath(QStringLiteral("journal")).toStdString();
  JournalFolderHook() = [journal] { return journal; };
  form = surveywindow::ShownWindow();
  LoadPictures();
  dialogs.Inputs = {QStringLiteral("20")};
  AlignWith(FoundAlignment(), true);
  QVERIFY(form->FSurvey.Alignment == FoundAlignment());
  const QString shown = form->LblP0zu2->text();
  // The window is destroyed without saving, which stands for the crash; the journal stays in its
  // folder.
  form.reset();
  // Queued before the window opens, because the question about restoring comes up during its
  // start.
  dialogs.Answers = {platform::TMsgDlgBtn::mbYes};
  form = surveywindow::ShownWindow();
  QCOMPARE(dialogs.Questions.size(), 1);
  QVERIFY(form->FSurvey.Alignment == FoundAlignment());
  // The label text must return as well, not only the values, since the journal keeps which labels
  // were shown.
  QCOMPARE(form->LblP0zu2->text(), shown);
}

// The class with Q_OBJECT is declared in a source file, so its moc output has to be included at
// the end of this same file.
QTEST_MAIN(AutoAlignTest)
#include "AutoAlign_qtest.moc"
