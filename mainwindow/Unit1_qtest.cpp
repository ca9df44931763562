/*
 * Exercises the main window as a user would, with keys, clicks, wheel turns and menu commands, and
 * checks the survey data, the table, the labels and the scroll positions that follow. A fresh
 * window stands for each test and each data row; init() first replaces the message boxes, prompts
 * and file dialogs with doubles that take their answers from one script and record what they were
 * asked. A test therefore sets the script before it triggers a command, and reads the records
 * afterwards. The tests also reach straight into the window's survey to prepare states or to check
 * results. Expected angles come from running the projection on a copy of the survey, and the
 * magnifier tests compare pixels read back from the screen.
 */
#include "mainwindow/Unit1.h"
#include "tests/support/SurveyFixtures.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QHelpEvent>
#include <QToolTip>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Projection.h"
#include "mainwindow/ProjectCommands.h"
#include "platform/Dialogs.h"
#include "platform/KeyboardMap.h"
#include "platform/PaintBox.h"
#include "platform/ScrollBox.h"
#include "platform/StringGrid.h"
#include "tests/support/BmpWriter.h"
#include "views/PanoMapping.h"
#include "views/PanoPainter.h"

namespace {

// The one information text these tests expect. F2 brings it on a survey that is not aligned, and
// also when F2 is pressed again while a point is being entered.
const QString kNotAligned = QStringLiteral("Bitte zuerst die Panos zueinander ausrichten (F9..F12)");

// What the dialog doubles were asked, and how they answer.
struct TDialogScript {
  // The three arguments of one input box call, kept so that a test can check the proposal offered
  // as well as the number of prompts.
  struct TPrompt {
    QString Caption;
    QString Prompt;
    QString Default;
  };
  // Records are appended in call order and start empty in each test, so comparing a whole list
  // also proves that nothing further was reported.
  QStringList Errors;
  QStringList Infos;
  QList<TPrompt> Prompts;
  QStringList FileDialogTitles;
  // Empty: the prompt is cancelled and hands back its default.
  std::optional<QString> PromptAnswer;
  // Empty: the file dialog is cancelled.
  std::optional<QString> ChosenFile;
};

// Aligned and projectable: P1 at azimuth 90 and P2 at 360, 10 m away, seeing the station at 270 and 180.
void Align(TSurvey& s) {
  // Replaces the alignment alone. Mode, cursor, points and labels keep their state, so a label
  // such as LblP0NP still shows its start text after this call.
  s.Alignment = FlatAlignment();
  s.Alignment.P0NPHoehe = 1.6L;
}

// Stored survey angles that no projection gives, so that a recomputation shows.
const TPanoPoint kPoints[] = {
    {100.25, 5.5, 20, 1, 1, 1, 1},
    {45, -2.25, 12, 2, 2, 2, 2},
    {300.5, 10, 7.5, 3, 3, 3, 3},
};

// The survey with its cursor's survey angles projected afresh.
TSurvey Projected(TSurvey s) {
  // The survey comes in by value, so the caller's cursor stays as it is. An alignment that cannot
  // be projected makes this throw, which projectionErrorInSelectionKeepsRow uses to learn the
  // expected error text.
  ComputeSurveyAngles(s);
  return s;
}

// The same after the cursor has moved to the station values of point p.
TSurvey Projected(TSurvey s, const TPanoPoint& p) {
  // Three station values are copied and the point's own stored survey angles are left out; the
  // projection has to produce those.
  s.FCursor.P0a = p.P0a;
  s.FCursor.P0e = p.P0e;
  s.FCursor.P0m = p.P0m;
  return Projected(s);
}

// The scroll position that centres a pixel in a client of the given size, clamped into the bar's range.
int CentredPosition(Extended pixel, int client, const QScrollBar* bar) {
  // Half the client is taken off the pixel so that the pixel lands in the middle: pixel 2040 in a
  // client of 800 gives 1640. An odd client keeps its half, so pixel 1000 in 421 gives 789.5,
  // rounded to 790. A pixel nearer to the start than half a client gives 0.
  const long position = std::lround(static_cast<double>(std::max<Extended>(0, pixel - client / 2.0L)));
  // Near the far end the bar cannot scroll on, so the expected position stops at its maximum and
  // the pixel sits off centre there.
  return std::clamp(static_cast<int>(position), bar->minimum(), bar->maximum());
}

}  // namespace

// Qt Test runs the private slots in the order declared, with init() and cleanup() around each one
// and around each data row. A slot whose name ends in _data is not a test itself; it fills the
// table that the slot of the same name fetches from. The helpers that use QVERIFY or QCOMPARE
// leave only themselves on a failure, and the calling test runs on, though it counts as failed.
class Unit1Test : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void opensWithStartTextsAndEmptyTable();
  void controlsAtTheirPlaces_data();
  void controlsAtTheirPlaces();
  void menusInOrder();
  void paintBoxesInTheirScrollBoxes_data();
  void paintBoxesInTheirScrollBoxes();
  void layoutFollowsTheClientArea();
  void beendenCloses();

  void cancelledLoadChangesNothing_data();
  void cancelledLoadChangesNothing();
  void loadCommands_data();
  void loadCommands();
  void nodalHeightPrompt_data();
  void nodalHeightPrompt();

  void pointEntryRefusedOnFreshSurvey_data();
  void pointEntryRefusedOnFreshSurvey();
  void keyCommandRunsOnceAfterClickingTheTable_data();
  void keyCommandRunsOnceAfterClickingTheTable();
  void alignmentLabelKeepsItsPlace();
  void alignmentModes_data();
  void alignmentModes();
  void badDistanceKeepsTableDisabled();
  void pointEntryStoresAPoint();
  void distanceKeys_data();
  void distanceKeys();
  void autoRepeatKeepsCounting();
  void wheel_data();
  void wheel();
  void arrowKeysNudgePointerAndReachTheGrid();
  void navigationKeysDoNotScrollTheViews();
  void keyThatDisablesTheFocusedTableActsOnce();
  void magnifierShowsItsViewAsDisplayed_data();
  void magnifierShowsItsViewAsDisplayed();

  void appendedRowsAndSelection();
  void deleteKeepsLabelsAndCurrentRow();
  void deletingTheLastPointLeavesTheBlankRowCurrent();
  void selectingTheSelectedRowDoesNothing();
  void rightClickOutsideRowsChangesNothing_data();
  void rightClickOutsideRowsChangesNothing();
  void rightClickSelectsARow();
  void disabledTableIgnoresClicks();
  void projectionErrorInSelectionKeepsRow();

 private:
  QWidget* KeyTarget() const;
  void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  void SendKey(QEvent::Type type, int key, const QString& text, bool autoRepeat);
  void ClickRow(int row, Qt::MouseButton button = Qt::LeftButton);
  void AppendPoints(int count);
  void StartPointEntry();
  void VerifyCentred(int view);
  QPoint VisibleCentre(int view) const;
  QImage Displayed(const QWidget* widget, const QRect& rect) const;
  void VerifyMagnifierShowsItsView(int view);
  QString WriteFixture(const char* name, int width, int height, uint32_t colour);

  // Reset in cleanup() rather than left to the destructor: members are destroyed in reverse order,
  // so the window would otherwise outlive the script and the directory declared below it.
  std::unique_ptr<TForm1> form;
  // The dialog hooks write here through a captured this, and read their answers from here at the
  // moment of the call. Changing an answer halfway through a test takes effect with the next
  // dialog.
  TDialogScript dialogs;
  // Shared by the whole run. Picture files left by one data row are still there for the next;
  // init() clears the settings folder alone.
  QTemporaryDir dir;
};

void Unit1Test::initTestCase() {
  QVERIFY(dir.isValid());
  // Closing the last window would otherwise ask the application to quit, while later tests still
  // need its event handling.
  QApplication::setQuitOnLastWindowClosed(false);
}

// The order matters: locale, script, hooks and settings folder are in place before the window is
// built, so whatever the constructor asks for already meets the doubles.
void Unit1Test::init() {
  // The expected texts use the decimal comma, so the result must not depend on the locale of the
  // machine that runs the tests.
  QLocale::setDefault(QLocale(QLocale::German));
  // Drops the records and answers of the test before. With both answers empty, file dialogs are
  // cancelled and prompts hand back their proposal unless the test says otherwise.
  dialogs = TDialogScript{};
  platform::TDialogHooks& hooks = platform::DialogHooks();
  hooks.ErrorBox = [this](const QString& text) { dialogs.Errors << text; };
  hooks.Information = [this](const QString& text) { dialogs.Infos << text; };
  // No test expects this kind of box, so its appearance is itself a failure. QFAIL returns from
  // the lambda only; the window's code carries on after it.
  hooks.ShowMessage = [](const QString& text) { QFAIL(qPrintable(QStringLiteral("unexpected message: ") + text)); };
  hooks.InputBox = [this](const QString& caption, const QString& prompt, const QString& defaultText) {
    dialogs.Prompts << TDialogScript::TPrompt{caption, prompt, defaultText};
    // A cancelled prompt cannot be told from one accepted unchanged, since both return the default
    // text.
    return dialogs.PromptAnswer.value_or(defaultText);
  };
  hooks.ExecuteFileDialog = [this](platform::TFileDialog& dialog) {
    dialogs.FileDialogTitles << dialog.Title;
    // The title is recorded before this return, so a cancelled dialog still leaves a trace, while
    // its FileName is left untouched.
    if (!dialogs.ChosenFile) return false;
    dialog.FileName = *dialogs.ChosenFile;
    return true;
  };

  // Each test starts without a settings file and keeps the one its window writes to itself.
  const QString settings = dir.filePath(QStringLiteral("settings"));
  QDir(settings).removeRecursively();
  QVERIFY(QDir().mkpath(settings));
  // The path is captured by value because the hook outlives this function's local variable.
  SettingsFoldersHook() = [settings] { return TSettingsFolders{settings.toStdString() + "/", ""}; };

  form = std::make_unique<TForm1>();
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  form->activateWindow();
  // Without an active window there is no focus widget, and KeyTarget() would send keys meant for
  // the table to the window.
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
  // The scroll boxes show their scroll bars from a queued call; the user's first key comes after it.
  QCoreApplication::processEvents();
  // Confirms that the queued call has run. The bars take room from the views, so client sizes and
  // scroll ranges read any earlier could still change under a test.
  QVERIFY(form->ScrollBox1->VertScrollBar()->isVisible());
}

void Unit1Test::cleanup() {
  // A context menu left open by a test that stopped halfway would stay the active popup and take
  // input from the next test.
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  // The window goes while its hooks still stand, so that a dialog or a settings write during its
  // destruction does not reach the real ones.
  form.reset();
  platform::DialogHooks() = platform::TDialogHooks{};
  SettingsFoldersHook() = nullptr;
  // distanceKeys installs a keyboard map for some of its rows; left in place, it would decide what
  // the keys of later tests mean.
  platform::KeyboardMapHook() = nullptr;
  QLocale::setDefault(QLocale(QLocale::German));
}

// Keys go where the window system sends them: to the control with the focus, or to the window.
QWidget* Unit1Test::KeyTarget() const {
  // A disabled control loses the focus, so after a command has disabled the table this gives the
  // window. That is why callers ask anew for each key instead of keeping the widget.
  QWidget* focus = QApplication::focusWidget();
  return focus != nullptr ? focus : form.get();
}

void Unit1Test::Press(int key, Qt::KeyboardModifiers modifiers) {
  // One click is a press and a release, and the target is looked up once: the release goes to the
  // same widget even when the press has moved the focus. Since the release ends the repeat count,
  // separate calls never build up to the larger distance steps.
  QTest::keyClick(KeyTarget(), static_cast<Qt::Key>(key), modifiers);
}

void Unit1Test::SendKey(QEvent::Type type, int key, const QString& text, bool autoRepeat) {
  // Built by hand because the auto-repeat flag has to be set, which keyClick does not offer. The
  // event is delivered before the call returns, so the survey can be checked at once.
  QKeyEvent event(type, key, Qt::NoModifier, text, autoRepeat);
  QApplication::sendEvent(KeyTarget(), &event);
}

void Unit1Test::ClickRow(int row, Qt::MouseButton button) {
  // Rows count from the header as 0, so point n of the survey is in row n + 1. Column 1 is used
  // because column 0 is fixed. The click goes to the viewport, which is what the cell rectangles
  // refer to.
  QTest::mouseClick(form->StringGrid1->viewport(), button, Qt::NoModifier, form->StringGrid1->CellRect(1, row).center());
}

void Unit1Test::AppendPoints(int count) {
  for (int i = 0; i < count; ++i) {
    // The point goes into the survey before its row goes into the table, as the row's label
    // follows from the number of points. The fixtures repeat after three, so 12 points hold each
    // of them four times. Afterwards the blank last row is current and FSelected equals the number
    // of points.
    form->FSurvey.FPoints.push_back(kPoints[i % 3]);
    form->AppendPointRow(form->FSurvey.FPoints.back());
  }
}

void Unit1Test::StartPointEntry() {
  Align(form->FSurvey);
  // The elevation and the distance keep their start values, 0 and 5. The labels and table texts
  // expected in point entry, such as 45,00° and 5,01, rest on these numbers.
  form->FSurvey.FCursor.P0a = 45;
  Press(Qt::Key_F2);
  QCOMPARE(form->FSurvey.FMode, imPoint);
}

// The view's scroll position puts its cursor pixel in the middle, as far as the range allows.
void Unit1Test::VerifyCentred(int view) {
  // Station, survey 1 and survey 2 are views 0, 1 and 2, each with its own pair of cursor angles.
  // The expectation comes from the cursor as it is now, so call this after the step that should
  // have moved the view.
  const TCursorPoint& c = form->FSurvey.FCursor;
  const Extended azimuth = view == 0 ? c.P0a : view == 1 ? c.P1a : c.P2a;
  const Extended elevation = view == 0 ? c.P0e : view == 1 ? c.P1e : c.P2e;
  const platform::TScrollBox* box = view == 0 ? form->ScrollBox1 : view == 1 ? form->ScrollBox2 : form->ScrollBox3;
  const QScrollBar* h = box->horizontalScrollBar();
  const QScrollBar* v = box->verticalScrollBar();
  // With no range to scroll, both the real and the expected position would be 0 and the comparison
  // would prove nothing.
  QVERIFY(h->maximum() > 0 && v->maximum() > 0);
  // The azimuth is folded before it is turned into a pixel. The paint box offsets of 8 and -24 do
  // not enter the sum, because centring counts from the picture and not from its place in the
  // scroll box.
  QCOMPARE(h->value(), CentredPosition(FoldAzimuth(azimuth) * PixelsPerDegree, box->ClientWidth(), h));
  // Picture rows count downwards from elevation 90, so an elevation of 5.5 lies 84.5 degrees below
  // the top edge.
  QCOMPARE(v->value(), CentredPosition((90 - elevation) * PixelsPerDegree, box->ClientHeight(), v));
}

// The pano pixel in the middle of a view's visible part.
QPoint Unit1Test::VisibleCentre(int view) const {
  const platform::TScrollBox* boxes[] = {form->ScrollBox1, form->ScrollBox2, form->ScrollBox3};
  const platform::TPaintBox* paintBoxes[] = {form->PaintBox1, form->PaintBox2, form->PaintBox3};
  // The mapping takes in both the scroll position and the paint box offset. With offset 8 and
  // scroll position (100, 50) the box sits at (-92, -50), so a viewport centre of (400, 300) is
  // picture pixel (492, 350).
  return paintBoxes[view]->mapFrom(boxes[view]->viewport(), boxes[view]->viewport()->rect().center());
}

// The pixels of a part of a control as the window shows them now, not drawn anew.
QImage Unit1Test::Displayed(const QWidget* widget, const QRect& rect) const {
  // The window is grabbed as a whole, so the control's corner must be given in window coordinates.
  const QPoint origin = widget->mapTo(form.get(), rect.topLeft());
  // QWidget::grab would make the control paint itself again and hide a view that had not been
  // updated. Both images get one format so that their pixel values can be compared directly.
  return form->screen()
      ->grabWindow(form->winId(), origin.x(), origin.y(), rect.width(), rect.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// Every magnifier pixel shows the pixel of its view, as the view shows it, that the enlargement puts there; the
// parts of the square outside the view's visible part are left to the magnifier.
void Unit1Test::VerifyMagnifierShowsItsView(int view) {
  // Mouse handling asks for the magnifier's repaint with update(), which paints only when events
  // are processed. Without this the grab could show the picture from before the move.
  QCoreApplication::processEvents();
  const platform::TScrollBox* boxes[] = {form->ScrollBox1, form->ScrollBox2, form->ScrollBox3};
  const platform::TPaintBox* paintBoxes[] = {form->PaintBox1, form->PaintBox2, form->PaintBox3};
  const platform::TPaintBox* magnifiers[] = {form->PaintBox4, form->PaintBox5, form->PaintBox6};
  const QWidget* viewport = boxes[view]->viewport();
  // The visible part in the paint box's own pixels, which are also the units of the cursor pixel
  // and of the source positions below.
  const QRect visible(paintBoxes[view]->mapFrom(viewport, QPoint(0, 0)), viewport->size());
  const QImage shown = Displayed(paintBoxes[view], visible);
  const QSize size = magnifiers[view]->size();
  const QImage magnified = Displayed(magnifiers[view], QRect(QPoint(0, 0), size));
  // The enlarged square is centred on the cursor pixel, so this is its top left source pixel; it
  // may lie outside the view.
  const QPoint corner = form->FCursorPixel - QPoint(kMagnifierSource / 2, kMagnifierSource / 2);
  int compared = 0;
  for (int j = 0; j < size.height(); ++j) {
    for (int i = 0; i < size.width(); ++i) {
      // Takes the middle of each magnifier pixel, (2i + 1) / 2, and scales it down to the source
      // square. Were the square 32 pixels for a width of 127, i = 0 would give 32 / 254 = 0, i =
      // 63 would give 4064 / 254 = 16, the cursor pixel itself, and i = 126 would give 8096 / 254
      // = 31.
      const QPoint source = corner + QPoint((2 * i + 1) * kMagnifierSource / (2 * size.width()),
                                            (2 * j + 1) * kMagnifierSource / (2 * size.height()));
      // Source pixels that are scrolled out of sight have no counterpart in the grab, and reading
      // them would run past the image.
      if (!visible.contains(source)) continue;
      const QPoint at = source - visible.topLeft();
      if (magnified.pixel(i, j) != shown.pixel(at)) {
        // Stops at the first difference. The message gives the source position in picture pixels,
        // which helps to tell whether an aiming line, a cross or a marker is concerned.
        QFAIL(qPrintable(QStringLiteral("magnifier pixel (%1, %2) is %3, the view shows %4 at (%5, %6)")
                             .arg(i)
                             .arg(j)
                             .arg(magnified.pixelColor(i, j).name(), shown.pixelColor(at).name())
                             .arg(source.x())
                             .arg(source.y())));
      }
      ++compared;
    }
  }
  // Keeps a pass from resting on a few pixels. For a magnifier of 127 by 127 half is 8064, so at
  // least 8065 must have been compared; place the pointer well inside the visible part.
  QVERIFY(compared > size.width() * size.height() / 2);
}

QString Unit1Test::WriteFixture(const char* name, int width, int height, uint32_t colour) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  bmptest::BmpShape shape;
  shape.width = width;
  shape.height = height;
  // Each pixel gets its own value as long as the width is at most 16, so a mirrored or shifted
  // picture shows up in a single pixel. In a picture based on 0x405060, pixel (4, 2) holds the
  // base plus 4 plus 32. An existing file of the same name is written again.
  bmptest::WriteBmpFile(path.toStdString(), shape, [colour](int x, int y) { return colour + x + 16 * y; });
  return path;
}

// ---- Window ----

void Unit1Test::opensWithStartTextsAndEmptyTable() {
  QCOMPARE(form->windowTitle(), QStringLiteral("Farlos Panolot* V1.07"));
  QCOMPARE(form->Panel3->geometry(), QRect(0, 0, form->centralWidget()->width(), 145));
  // Labels that will hold a value start with their own name as the text. Other tests rely on this
  // to recognise a label that has not been written yet.
  const std::pair<const char*, const char*> labels[] = {
      {"LblCpI", "Cursorposition:"},  {"LblCp", "LblCp"},       {"LblF9", "P0 zu P1: (F9)"},
      {"LblP0zu1", "LblP0zu1"},       {"LblF10", "P0 zu P2: (F10)"}, {"LblP0zu2", "LblP0zu2"},
      {"LblF11", "P1 zu P0: (F11)"}, {"LblP1zu0", "LblP1zu0"},  {"LblF12", "P2 zu P0: (F12)"},
      {"LblP2zu0", "LblP2zu0"},       {"LblP0NP", "LblP0NP"},
  };
  for (const auto& [name, text] : labels) {
    const QLabel* label = form->Panel2->findChild<QLabel*>(QString::fromLatin1(name));
    QVERIFY2(label != nullptr, name);
    QCOMPARE(label->text(), QString::fromUtf8(text));
  }

  const TStringGrid* grid = form->StringGrid1;
  QCOMPARE(grid->RowTexts(0), (QStringList{"Pkt.#", "Hor.(°)", "Vert.(°)", "Entf.(m)"}));
  QCOMPARE(grid->ColCount(), 4);
  // An empty table still has two rows, the header and the blank row that stands after the last
  // point. With no points, row 1 is that blank row and FSelected is 0.
  QCOMPARE(grid->RowCount(), 2);
  QCOMPARE(grid->Row(), 1);
  QCOMPARE(grid->RowTexts(1), (QStringList{"", "", "", ""}));
  QCOMPARE(grid->DefaultColWidth(), 50);
  QCOMPARE(grid->DefaultRowHeight(), 16);
  QCOMPARE(grid->FixedRows(), 1);
  QCOMPARE(grid->FixedCols(), 1);
  QVERIFY(grid->isEnabled());
  QCOMPARE(form->FSurvey.FSelected, 0);
  QCOMPARE(form->FSurvey.FMode, imIdle);
  // The start distance of 5 m is the base for the distance tests, which compare with 5 plus a
  // step.
  QCOMPARE(static_cast<double>(form->FSurvey.FCursor.P0m), 5.0);
  for (const QImage& image : form->FPanoImage) QVERIFY(image.isNull());
}

void Unit1Test::controlsAtTheirPlaces_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<bool>("visible");
  QTest::newRow("StringGrid1") << "StringGrid1" << QRect(656, 8, 225, 129) << true;
  QTest::newRow("Panel1") << "Panel1" << QRect(248, 8, 129, 129) << true;
  QTest::newRow("Panel2") << "Panel2" << QRect(8, 8, 233, 129) << true;
  QTest::newRow("Panel4") << "Panel4" << QRect(384, 8, 129, 129) << true;
  QTest::newRow("Panel5") << "Panel5" << QRect(520, 8, 129, 129) << true;
  QTest::newRow("Memo1") << "Memo1" << QRect(360, 24, 185, 97) << false;
  // The magnifiers fill their lowered panels inside the one-pixel bevel.
  QTest::newRow("PaintBox4") << "PaintBox4" << QRect(1, 1, 127, 127) << true;
  QTest::newRow("PaintBox5") << "PaintBox5" << QRect(1, 1, 127, 127) << true;
  QTest::newRow("PaintBox6") << "PaintBox6" << QRect(1, 1, 127, 127) << true;
  // A width of -1 marks a label whose size depends on the font; for such rows only the position is
  // compared.
  QTest::newRow("LblCpI") << "LblCpI" << QRect(8, 8, -1, -1) << true;
  QTest::newRow("LblCp") << "LblCp" << QRect(8, 24, -1, -1) << true;
  QTest::newRow("LblF9") << "LblF9" << QRect(8, 40, -1, -1) << true;
  QTest::newRow("LblP0zu1") << "LblP0zu1" << QRect(8, 56, -1, -1) << true;
  QTest::newRow("LblF10") << "LblF10" << QRect(8, 72, -1, -1) << true;
  QTest::newRow("LblP0zu2") << "LblP0zu2" << QRect(8, 88, -1, -1) << true;
  QTest::newRow("LblF11") << "LblF11" << QRect(128, 40, -1, -1) << true;
  QTest::newRow("LblP1zu0") << "LblP1zu0" << QRect(128, 56, -1, -1) << true;
  QTest::newRow("LblF12") << "LblF12" << QRect(128, 72, -1, -1) << true;
  QTest::newRow("LblP2zu0") << "LblP2zu0" << QRect(128, 88, -1, -1) << true;
  QTest::newRow("LblP0NP") << "LblP0NP" << QRect(8, 112, -1, -1) << true;
}

// Places are relative to the parent; labels are checked by their top left corner only.
void Unit1Test::controlsAtTheirPlaces() {
  QFETCH(QString, name);
  QFETCH(QRect, geometry);
  QFETCH(bool, visible);
  // The search starts at Panel3 and goes down through all its children, so the object names given
  // in the data must match those the window sets.
  const QWidget* control = form->Panel3->findChild<QWidget*>(name);
  QVERIFY(control != nullptr);
  if (geometry.width() < 0) {
    QCOMPARE(control->pos(), geometry.topLeft());
    QVERIFY(control->parentWidget() == form->Panel2);
    // A label that grows with its text must not run into its neighbour or out of the panel.
    QVERIFY(control->geometry().right() < form->Panel2->width());
  } else {
    QCOMPARE(control->geometry(), geometry);
  }
  // Asks whether the control would show with the window, so the hidden Memo1 is told apart without
  // the window's own state playing a part.
  QCOMPARE(control->isVisibleTo(form.get()), visible);
}

void Unit1Test::menusInOrder() {
  auto texts = [](const QList<QAction*>& actions) {
    QStringList out;
    for (const QAction* action : actions) out << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return out;
  };
  // The additions sit in "&Extras", after the program's own menus.
  QCOMPARE(texts(form->menuBar()->actions()), (QStringList{"&Datei", "&Hilfe", "&Extras"}));
  QCOMPARE(texts(form->Datei1->actions()),
           (QStringList{"Projekt &laden...", "Projekt &speichern...", "-", "Standortpano laden...",
                        "Vermessungspano 1 laden...", "Vermessungspano 2 laden...", "-", "&Beenden"}));
  // The same order checked by object: right texts on swapped members would pass the comparison
  // above, yet the commands would do each other's work.
  QCOMPARE(form->Datei1->actions(),
           (QList<QAction*>{form->Laden1, form->Speichern1, form->N2, form->Standortpanoladen1,
                            form->Vermessungspano1laden1, form->Vermessungspano2laden1, form->N1, form->Beenden1}));
  QCOMPARE(texts(form->Hilfe1->actions()), QStringList{"&Info über Panolot"});
  QCOMPARE(form->Hilfe1->actions().first(), form->InfoberPanolot1);

  QCOMPARE(texts(form->PopupMenu1->actions()),
           (QStringList{"Punkt editieren", "Punkt löschen", "Punktliste ab Cursor erzeugen"}));
  QCOMPARE(form->PopupMenu1->actions(),
           (QList<QAction*>{form->Punkteditieren1, form->Punktlschen1, form->PunktlisteabCursorerzeugen1}));
  QVERIFY(!form->Punkteditieren1->isEnabled());
  QVERIFY(form->Punktlschen1->isEnabled());
  QVERIFY(form->StringGrid1->PopupMenu == form->PopupMenu1);
}

void Unit1Test::paintBoxesInTheirScrollBoxes_data() {
  QTest::addColumn<int>("view");
  QTest::addColumn<int>("offset");
  QTest::addColumn<int>("range");
  // The range is the offset plus the picture width of 8160: 8 gives 8168 and -24 gives 8136. The
  // negative offset hides the first 24 columns of survey 2 at scroll position 0.
  QTest::newRow("station") << 0 << 8 << 8168;
  QTest::newRow("survey 1") << 1 << 0 << 8160;
  QTest::newRow("survey 2") << 2 << -24 << 8136;
}

void Unit1Test::paintBoxesInTheirScrollBoxes() {
  QFETCH(int, view);
  QFETCH(int, offset);
  QFETCH(int, range);
  const platform::TScrollBox* boxes[] = {form->ScrollBox1, form->ScrollBox2, form->ScrollBox3};
  const platform::TPaintBox* paintBoxes[] = {form->PaintBox1, form->PaintBox2, form->PaintBox3};
  const platform::TScrollBox* box = boxes[view];
  QCOMPARE(paintBoxes[view]->geometry(), QRect(offset, 0, 8160, 3060));
  QVERIFY(paintBoxes[view]->parentWidget() == box->viewport());
  // A scroll bar's maximum is the content less what is visible, so the client size is read at run
  // time and no window size is assumed.
  QCOMPARE(box->HorzScrollBar()->maximum(), range - box->ClientWidth());
  QCOMPARE(box->VertScrollBar()->maximum(), 3060 - box->ClientHeight());
  // The paint box moves with the scroll position, its offset kept.
  box->HorzScrollBar()->setValue(100);
  box->VertScrollBar()->setValue(50);
  QCOMPARE(paintBoxes[view]->pos(), QPoint(offset - 100, -50));
}

// The rule is applied on every change of the client area, also through sizes without visible area.
void Unit1Test::layoutFollowsTheClientArea() {
  struct TStep {
    QSize Client;
    QRect Box1;
    QRect Box2;
    QRect Box3;
  };
  // In the two sizes with visible area the first box gets two thirds of the client width less 12,
  // 1272 giving 836 and 1920 giving 1268, and the client height less 153, 949 giving 796 and 1017
  // giving 864. The step without area stands between them to show that the layout recovers from
  // it.
  const TStep steps[] = {
      {{1272, 949}, {8, 144, 836, 796}, {850, 143, 421, 394}, {850, 543, 421, 398}},
      // Sizes of zero or below leave the views without area; their places still follow the rule.
      {{0, 100}, {8, 144, 0, 0}, {4, 143, 0, 0}, {4, 119, 0, 0}},
      {{1920, 1017}, {8, 144, 1268, 864}, {1282, 143, 637, 428}, {1282, 577, 637, 432}},
  };
  for (const TStep& step : steps) {
    if (step.Client.width() > 0) {
      // The client area excludes the menu bar, so its height is added to reach the wanted client
      // height.
      form->resize(step.Client.width(), step.Client.height() + form->menuBar()->height());
    } else {
      // The menu bar keeps the window wider than this; the client area alone can be made so small.
      form->centralWidget()->resize(step.Client);
    }
    QCOMPARE(form->centralWidget()->size(), step.Client);
    QCOMPARE(form->ScrollBox1->geometry(), step.Box1);
    QCOMPARE(form->ScrollBox2->geometry(), step.Box2);
    QCOMPARE(form->ScrollBox3->geometry(), step.Box3);
    QCOMPARE(form->Panel3->width(), step.Client.width());
  }
}

void Unit1Test::beendenCloses() {
  // Points and a picture are put in first, so that finding both empty afterwards proves that
  // closing cleared them.
  AppendPoints(2);
  form->FPanoImage[1] = QImage(4, 4, QImage::Format_RGB32);
  form->Beenden1->trigger();
  QVERIFY(!form->isVisible());
  QVERIFY(form->FSurvey.FPoints.empty());
  QVERIFY(form->FPanoImage[1].isNull());
  QVERIFY(dialogs.Errors.isEmpty());
}

// ---- Image loading ----

void Unit1Test::cancelledLoadChangesNothing_data() {
  QTest::addColumn<int>("index");
  QTest::addColumn<QString>("title");
  QTest::newRow("station") << 0 << "Standortpano laden";
  QTest::newRow("survey 1") << 1 << "Vermessungspano 1 laden";
  QTest::newRow("survey 2") << 2 << "Vermessungspano 2 laden";
}

void Unit1Test::cancelledLoadChangesNothing() {
  QFETCH(int, index);
  QFETCH(QString, title);
  QAction* commands[] = {form->Standortpanoladen1, form->Vermessungspano1laden1, form->Vermessungspano2laden1};
  // The three load commands share this dialog object. A remembered name must survive a cancel, so
  // one is set beforehand.
  form->OpenDialog2.FileName = QStringLiteral("/somewhere/last.bmp");
  // A height other than the proposal of 1.6, so that a prompt handled by mistake after the cancel
  // would show in the value.
  form->FSurvey.Alignment.P0NPHoehe = 2.5L;
  commands[index]->trigger();
  QCOMPARE(dialogs.FileDialogTitles, QStringList{title});
  QCOMPARE(form->OpenDialog2.FileName, QStringLiteral("/somewhere/last.bmp"));
  QVERIFY(dialogs.Prompts.isEmpty());
  QVERIFY(dialogs.Errors.isEmpty());
  for (int i = 0; i < 3; ++i) {
    QVERIFY(form->FSurvey.FPanoFile[i].empty());
    QVERIFY(form->FPanoImage[i].isNull());
  }
  QCOMPARE(static_cast<double>(form->FSurvey.Alignment.P0NPHoehe), 2.5);
  QCOMPARE(form->LblP0NP->text(), QStringLiteral("LblP0NP"));
}

void Unit1Test::loadCommands_data() {
  QTest::addColumn<int>("index");
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("image");  // "new", "old" or "empty"
  QTest::addColumn<QString>("error");
  QTest::addColumn<int>("prompts");
  // A station load goes on to ask for the nodal height, hence one prompt, while the survey loads
  // ask for nothing. The exception is a file that is no bitmap: it is reported and the command
  // ends there. A missing file is neither reported nor does it stop the prompt.
  QTest::newRow("station bitmap") << 0 << "new.bmp" << "new" << "" << 1;
  QTest::newRow("station zero bytes") << 0 << "zero.bmp" << "empty" << "" << 1;
  QTest::newRow("station missing file") << 0 << "missing.bmp" << "old" << "" << 1;
  QTest::newRow("station text file") << 0 << "text.bmp" << "old" << "Bitmap ist ungültig" << 0;
  QTest::newRow("station directory") << 0 << "folder.bmp" << "old" << "" << 1;
  // Neither names a regular file: both count as no file, at once and without reading; the picture stays.
  QTest::newRow("station FIFO") << 0 << "fifo.bmp" << "old" << "" << 1;
  QTest::newRow("survey 1 /dev/zero") << 1 << "/dev/zero" << "old" << "" << 0;
  QTest::newRow("survey 1 bitmap") << 1 << "new.bmp" << "new" << "" << 0;
  QTest::newRow("survey 1 text file") << 1 << "text.bmp" << "old" << "Bitmap ist ungültig" << 0;
  QTest::newRow("survey 2 bitmap") << 2 << "new.bmp" << "new" << "" << 0;
  QTest::newRow("survey 2 missing file") << 2 << "missing.bmp" << "old" << "" << 0;
}

// Each panorama holds an old picture; the command loads into its own panorama only.
void Unit1Test::loadCommands() {
  QFETCH(int, index);
  QFETCH(QString, file);
  QFETCH(QString, image);
  QFETCH(QString, error);
  QFETCH(int, prompts);

  // The two pictures differ in size as well as in colour, so the size alone tells which one a
  // panorama holds.
  const QString oldPath = WriteFixture("old.bmp", 3, 2, 0x102030);
  const QString newPath = WriteFixture("new.bmp", 5, 3, 0x405060);
  QFile text(dir.filePath(QStringLiteral("text.bmp")));
  QVERIFY(text.open(QIODevice::WriteOnly));
  text.write("Dies ist kein Bild.\r\n");
  text.close();
  QFile zero(dir.filePath(QStringLiteral("zero.bmp")));
  QVERIFY(zero.open(QIODevice::WriteOnly));
  zero.close();
  QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("folder.bmp")));
  // The directory is shared by all rows of the test and mkfifo fails on a path that exists, so the
  // pipe of the row before is removed first.
  const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo.bmp")));
  ::unlink(fifo.constData());
  QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);

  // Fills all three panoramas without going through a dialog, which leaves the script's records
  // empty for the command under test.
  for (int i = 0; i < 3; ++i) form->LoadPanoImage(i, oldPath.toStdString());
  const QImage oldImage = form->FPanoImage[0];
  QCOMPARE(oldImage.size(), QSize(3, 2));

  // Rows with an absolute path are used as they are; the others name files in the temporary
  // directory.
  const QString chosen = file.startsWith(QLatin1Char('/')) ? file : dir.filePath(file);
  dialogs.ChosenFile = chosen;
  QAction* commands[] = {form->Standortpanoladen1, form->Vermessungspano1laden1, form->Vermessungspano2laden1};
  commands[index]->trigger();

  QCOMPARE(dialogs.Errors, error.isEmpty() ? QStringList{} : QStringList{error.replace(QStringLiteral("%1"), chosen)});
  QCOMPARE(dialogs.Prompts.size(), prompts);
  // The path is stored even where no picture could be read from it.
  QCOMPARE(QString::fromStdString(form->FSurvey.FPanoFile[index]), chosen);
  QCOMPARE(form->OpenDialog2.FileName, chosen);
  const QImage& loaded = form->FPanoImage[index];
  if (image == QLatin1String("new")) {
    QCOMPARE(loaded.size(), QSize(5, 3));
    // The mask drops the alpha byte. The corner pixel (4, 2) proves that columns and rows arrived
    // in the right order: 2 rows of 16 plus 4 columns give the added 36.
    QCOMPARE(loaded.pixel(4, 2) & 0xFFFFFF, 0x405060u + 4 + 32);
  } else if (image == QLatin1String("empty")) {
    QVERIFY(loaded.isNull());
  } else {
    QCOMPARE(loaded, oldImage);
  }
  // The commands differ only by their panorama, so the two others must have kept both picture and
  // path.
  for (int i = 0; i < 3; ++i) {
    if (i == index) continue;
    QCOMPARE(form->FPanoImage[i], oldImage);
    QCOMPARE(QString::fromStdString(form->FSurvey.FPanoFile[i]), oldPath);
  }
}

void Unit1Test::nodalHeightPrompt_data() {
  QTest::addColumn<QLocale::Language>("language");
  QTest::addColumn<bool>("cancel");
  QTest::addColumn<QString>("answer");
  QTest::addColumn<QString>("proposal");
  QTest::addColumn<double>("height");
  QTest::addColumn<QString>("label");
  QTest::addColumn<QString>("error");
  // Cancelling leaves the proposal as the prompt's result, so the height becomes 1.6 and the
  // earlier 2.5 is gone. The proposal itself follows the locale's decimal sign.
  QTest::newRow("cancel, comma") << QLocale::German << true << "" << "1,6" << 1.6 << "1,60" << "";
  QTest::newRow("cancel, point") << QLocale::English << true << "" << "1.6" << 1.6 << "1.60" << "";
  QTest::newRow("typed 1,75") << QLocale::German << false << QString("1,75") << "1,6" << 1.75 << "1,75" << "";
  // The label rounds to two places, 12,35, while the stored height keeps all the digits typed.
  QTest::newRow("typed 12,345") << QLocale::German << false << QString("12,345") << "1,6" << 12.345 << "12,35"
                                << "";
  // Bad texts leave the height and its label as they were.
  QTest::newRow("point under comma")
      << QLocale::German << false << QString("1.75") << "1,6" << 2.5 << "LblP0NP"
      << "'1.75' ist kein gültiger Gleitkommawert";
  QTest::newRow("letters") << QLocale::German << false << QString("abc") << "1,6" << 2.5 << "LblP0NP"
                           << "'abc' ist kein gültiger Gleitkommawert";
  QTest::newRow("empty") << QLocale::German << false << QString("") << "1,6" << 2.5 << "LblP0NP"
                         << "'' ist kein gültiger Gleitkommawert";
}

void Unit1Test::nodalHeightPrompt() {
  QFETCH(QLocale::Language, language);
  QFETCH(bool, cancel);
  QFETCH(QString, answer);
  QFETCH(QString, proposal);
  QFETCH(double, height);
  QFETCH(QString, label);
  QFETCH(QString, error);
  QLocale::setDefault(QLocale(language));
  // Neither the proposal nor any typed value, so a height of 2.5 at the end means that the text
  // was refused.
  form->FSurvey.Alignment.P0NPHoehe = 2.5L;
  const QString path = WriteFixture("station.bmp", 5, 3, 0x000080);
  dialogs.ChosenFile = path;
  // An empty text counts as an answer here, which keeps the row "empty" apart from a cancelled
  // prompt.
  if (!cancel) dialogs.PromptAnswer = answer;

  form->Standortpanoladen1->trigger();

  QCOMPARE(dialogs.Prompts.size(), 1);
  QCOMPARE(dialogs.Prompts[0].Caption, QStringLiteral("Nodalpunkthöhe Standortpano eingeben"));
  QCOMPARE(dialogs.Prompts[0].Prompt, QStringLiteral("Nodalhöhe (m):"));
  QCOMPARE(dialogs.Prompts[0].Default, proposal);
  QCOMPARE(dialogs.Errors, error.isEmpty() ? QStringList{} : QStringList{error});
  // The height is held in extended precision and the expected value is a double, so values such as
  // 12.345 agree only within a tolerance.
  QVERIFY(std::fabs(static_cast<double>(form->FSurvey.Alignment.P0NPHoehe) - height) < 1e-12);
  QCOMPARE(form->LblP0NP->text(), label);
  // The picture is in before the prompt opens.
  QCOMPARE(form->FPanoImage[0].size(), QSize(5, 3));
  QCOMPARE(QString::fromStdString(form->FSurvey.FPanoFile[0]), path);
}

// ---- Keys and wheel ----

void Unit1Test::pointEntryRefusedOnFreshSurvey_data() {
  QTest::addColumn<bool>("gridFocused");
  QTest::newRow("window") << false;
  QTest::newRow("grid") << true;
}

void Unit1Test::pointEntryRefusedOnFreshSurvey() {
  QFETCH(bool, gridFocused);
  if (gridFocused) {
    form->StringGrid1->setFocus();
    QCOMPARE(QApplication::focusWidget(), form->StringGrid1);
  }
  Press(Qt::Key_F2);
  // Comparing the whole list also shows that the message came once, although a key the focused
  // table does not use travels on to the window.
  QCOMPARE(dialogs.Infos, QStringList{kNotAligned});
  QCOMPARE(form->FSurvey.FMode, imIdle);
  QVERIFY(form->StringGrid1->isEnabled());
}

void Unit1Test::keyCommandRunsOnceAfterClickingTheTable_data() {
  QTest::addColumn<bool>("aligned");
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("mode");
  QTest::addColumn<int>("messages");
  QTest::newRow("F2, aligned") << true << int(Qt::Key_F2) << int(imPoint) << 0;
  QTest::newRow("F2, not aligned") << false << int(Qt::Key_F2) << int(imIdle) << 1;
  QTest::newRow("F11") << false << int(Qt::Key_F11) << int(imP1zuP0) << 0;
}

// Selecting a point gives the table the focus; the key command that disables the table then takes the focus
// away from it, and the key passes on to the window. The window's command runs once all the same.
void Unit1Test::keyCommandRunsOnceAfterClickingTheTable() {
  QFETCH(bool, aligned);
  QFETCH(int, key);
  QFETCH(int, mode);
  QFETCH(int, messages);
  if (aligned) Align(form->FSurvey);
  AppendPoints(3);
  // Selecting a point projects it, which fails without an alignment. The unaligned rows therefore
  // click row 4, the blank one after three points: it gives the table the focus and projects
  // nothing.
  ClickRow(aligned ? 2 : 4);
  QCOMPARE(QApplication::focusWidget(), form->StringGrid1);
  Press(key);
  QCOMPARE(int(form->FSurvey.FMode), mode);
  QCOMPARE(dialogs.Infos.size(), messages);
  // The table is usable exactly when no mode runs, so a refused F2 must leave it enabled.
  QCOMPARE(form->StringGrid1->isEnabled(), mode == int(imIdle));
  QVERIFY(dialogs.Errors.isEmpty());
}

// A text wider than the label's place shows whole in its tooltip; the label stays where it is.
void Unit1Test::alignmentLabelKeepsItsPlace() {
  form->FSurvey.FCursor.P0a = 359.99L;
  form->FSurvey.FCursor.P0e = -12.34L;
  dialogs.PromptAnswer = QStringLiteral("123,456");
  // Taken before the long text arrives, so that the later comparison shows any growth or shift.
  const QRect place = form->LblP0zu1->geometry();
  Press(Qt::Key_F9);
  Press(Qt::Key_Return);
  const QString text = QString::fromUtf8("359,99° -12,34° 123,46m");
  QCOMPARE(form->LblP0zu1->text(), text);
  QCOMPARE(form->LblP0zu1->geometry(), place);
  // The label ends at 8 + 112 = 120 and so stays clear of the labels in the second column, which
  // start at 128.
  QCOMPARE(place, QRect(8, 56, 112, place.height()));
  // Whether the text fits depends on the font of the machine, so the test works it out and expects
  // a tooltip only where the text is cut off.
  const bool fits = form->LblP0zu1->fontMetrics().horizontalAdvance(text) <= form->LblP0zu1->contentsRect().width();
  QHelpEvent hover(QEvent::ToolTip, QPoint(2, 2), form->LblP0zu1->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(form->LblP0zu1, &hover);
  // A widget without a tooltip ignores the event. The tooltip text is read only when the event was
  // accepted, as it could otherwise be left over from another control.
  QCOMPARE(hover.isAccepted() ? QToolTip::text() : QString(), fits ? QString() : text);
}

void Unit1Test::alignmentModes_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<bool>("gridFocused");
  QTest::addColumn<int>("confirmKey");
  QTest::addColumn<int>("mode");
  QTest::addColumn<QString>("labelName");
  QTest::addColumn<QString>("labelText");
  QTest::addColumn<QString>("promptCaption");
  QTest::addColumn<QString>("promptLine");
  // Cursor: station 350.4, -1; survey 1 at 171.25, 0.5; survey 2 at 12.5, -3.25. Typed distance 23,456.
  QTest::newRow("F9 Enter") << int(Qt::Key_F9) << false << int(Qt::Key_Return) << int(imP0zuP1) << "LblP0zu1"
                            << "350,40° -1,00° 23,46m" << "Entfernung P0 zu P1" << "Entfernung zu P1(m):";
  QTest::newRow("F9 Enter, grid focused")
      << int(Qt::Key_F9) << true << int(Qt::Key_Return) << int(imP0zuP1) << "LblP0zu1" << "350,40° -1,00° 23,46m"
      << "Entfernung P0 zu P1" << "Entfernung zu P1(m):";
  QTest::newRow("F10 keypad Enter") << int(Qt::Key_F10) << false << int(Qt::Key_Enter) << int(imP0zuP2) << "LblP0zu2"
                                    << "350,40° -1,00° 23,46m" << "Entfernung P0 zu P2" << "Entfernung zu P2(m):";
  // F9 and F10 note the station's direction together with a typed distance; F11 and F12 note the
  // direction in their survey view and ask for nothing. Esc leaves the label with its start text.
  QTest::newRow("F11 Enter, grid focused")
      << int(Qt::Key_F11) << true << int(Qt::Key_Return) << int(imP1zuP0) << "LblP1zu0" << "171,25° 0,50°" << "" << "";
  QTest::newRow("F12 Enter") << int(Qt::Key_F12) << false << int(Qt::Key_Return) << int(imP2zuP0) << "LblP2zu0"
                             << "12,50° -3,25°" << "" << "";
  QTest::newRow("F10 Esc, grid focused")
      << int(Qt::Key_F10) << true << int(Qt::Key_Escape) << int(imP0zuP2) << "LblP0zu2" << "LblP0zu2" << "" << "";
}

// A mode disables the table; ending it rewrites the mode's label and enables the table again.
void Unit1Test::alignmentModes() {
  QFETCH(int, key);
  QFETCH(bool, gridFocused);
  QFETCH(int, confirmKey);
  QFETCH(int, mode);
  QFETCH(QString, labelName);
  QFETCH(QString, labelText);
  QFETCH(QString, promptCaption);
  QFETCH(QString, promptLine);
  // The three pairs of angles all differ, so a label filled from the wrong view cannot pass by
  // chance.
  TCursorPoint& cursor = form->FSurvey.FCursor;
  cursor.P0a = 350.4L;
  cursor.P0e = -1;
  cursor.P1a = 171.25L;
  cursor.P1e = 0.5L;
  cursor.P2a = 12.5L;
  cursor.P2e = -3.25L;
  dialogs.PromptAnswer = QStringLiteral("23,456");
  if (gridFocused) form->StringGrid1->setFocus();

  Press(key);
  QCOMPARE(int(form->FSurvey.FMode), mode);
  QVERIFY(!form->StringGrid1->isEnabled());
  // Keys of other modes do nothing while one runs.
  Press(Qt::Key_F9);
  QCOMPARE(int(form->FSurvey.FMode), mode);

  Press(confirmKey);
  QCOMPARE(form->FSurvey.FMode, imIdle);
  QVERIFY(form->StringGrid1->isEnabled());
  // The typed 23,456 appears as 23,46m. Labels are found by name because the data rows cannot
  // refer to a window that does not exist yet.
  QCOMPARE(form->Panel2->findChild<QLabel*>(labelName)->text(), labelText);
  if (promptCaption.isEmpty()) {
    QVERIFY(dialogs.Prompts.isEmpty());
  } else {
    QCOMPARE(dialogs.Prompts.size(), 1);
    QCOMPARE(dialogs.Prompts[0].Caption, promptCaption);
    QCOMPARE(dialogs.Prompts[0].Prompt, promptLine);
    QCOMPARE(dialogs.Prompts[0].Default, QStringLiteral("0"));
  }
  QVERIFY(dialogs.Errors.isEmpty());
  QVERIFY(dialogs.Infos.isEmpty());
}

void Unit1Test::badDistanceKeepsTableDisabled() {
  form->FSurvey.FCursor.P0a = 33;
  // A distance from before, so that the test can tell "kept" from "set to zero". The refused text
  // leaves this 7 in place, while the angle of 33 has by then been taken over.
  form->FSurvey.Alignment.P1v0m = 7;
  dialogs.PromptAnswer = QStringLiteral("zehn");
  Press(Qt::Key_F9);
  Press(Qt::Key_Return);
  QCOMPARE(dialogs.Errors, QStringList{"'zehn' ist kein gültiger Gleitkommawert"});
  QCOMPARE(form->FSurvey.FMode, imIdle);
  QVERIFY(!form->StringGrid1->isEnabled());
  QCOMPARE(static_cast<double>(form->FSurvey.Alignment.P1v0a), 33.0);
  QCOMPARE(static_cast<double>(form->FSurvey.Alignment.P1v0m), 7.0);
  QCOMPARE(form->LblP0zu1->text(), QStringLiteral("LblP0zu1"));
  // The next mode to end enables the table again.
  Press(Qt::Key_F11);
  Press(Qt::Key_Escape);
  QVERIFY(form->StringGrid1->isEnabled());
}

void Unit1Test::pointEntryStoresAPoint() {
  StartPointEntry();
  QVERIFY(!form->StringGrid1->isEnabled());
  // The projection is run again on the station values of the cursor. Equal survey angles mean that
  // F2 had already projected them when the mode began.
  const TSurvey expected = Projected(form->FSurvey);
  QCOMPARE(form->FSurvey.FCursor.P1a, expected.FCursor.P1a);
  QCOMPARE(form->FSurvey.FCursor.P2e, expected.FCursor.P2e);
  VerifyCentred(1);
  VerifyCentred(2);
  // F2 again, and an alignment key, change nothing while a point is entered.
  Press(Qt::Key_F2);
  QCOMPARE(dialogs.Infos, QStringList{kNotAligned});
  Press(Qt::Key_F10);
  QCOMPARE(form->FSurvey.FMode, imPoint);

  Press(Qt::Key_Plus);
  Press(Qt::Key_Return);
  QCOMPARE(form->FSurvey.FMode, imIdle);
  QVERIFY(form->StringGrid1->isEnabled());
  QCOMPARE(form->FSurvey.FPoints.size(), std::size_t{1});
  // The step is added in extended precision and the point stores doubles, so the expected value is
  // rounded from 5.01L in the same way.
  QCOMPARE(form->FSurvey.FPoints[0].P0m, static_cast<double>(5.01L));
  QCOMPARE(form->StringGrid1->RowTexts(1), (QStringList{".0", "45,00", "0,00", "5,01"}));
  // Header, stored point and new blank row make three. The blank row becomes current, and
  // FSelected is 1, one past the only point.
  QCOMPARE(form->StringGrid1->RowCount(), 3);
  QCOMPARE(form->StringGrid1->Row(), 2);
  QCOMPARE(form->FSurvey.FSelected, 1);
}

void Unit1Test::distanceKeys_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
  QTest::addColumn<QString>("levels");  // what the key types without and with Shift; empty: no keyboard map
  QTest::addColumn<double>("step");
  const Qt::KeyboardModifiers shift(Qt::ShiftModifier);
  QTest::newRow("+ main keyboard") << int(Qt::Key_Plus) << Qt::KeyboardModifiers() << "" << 0.01;
  // Layouts where "+" needs Shift report it with the modifier.
  QTest::newRow("+ with Shift") << int(Qt::Key_Plus) << shift << "" << 0.01;
  QTest::newRow("+ keypad") << int(Qt::Key_Plus) << Qt::KeyboardModifiers(Qt::KeypadModifier) << "" << 0.01;
  QTest::newRow("- main keyboard") << int(Qt::Key_Minus) << Qt::KeyboardModifiers() << "" << -0.01;
  QTest::newRow("- keypad") << int(Qt::Key_Minus) << Qt::KeyboardModifiers(Qt::KeypadModifier) << "" << -0.01;
  QTest::newRow("=") << int(Qt::Key_Equal) << Qt::KeyboardModifiers() << "" << 0.0;
  // On a German keyboard Shift turns the "+" key's character into "*" and the "-" key's into "_".
  QTest::newRow("German + with Shift") << int(Qt::Key_Asterisk) << shift << "+*" << 0.01;
  QTest::newRow("German - with Shift") << int(Qt::Key_Underscore) << shift << "-_" << -0.01;
  // Here the key types "8" and "*", and neither is a plus. The German row with the same key code
  // counts because its unshifted character is "+".
  QTest::newRow("US * is no +") << int(Qt::Key_Asterisk) << shift << "8*" << 0.0;
}

void Unit1Test::distanceKeys() {
  QFETCH(int, key);
  QFETCH(Qt::KeyboardModifiers, modifiers);
  QFETCH(QString, levels);
  QFETCH(double, step);
  // Point entry starts before the keyboard map is installed, so F2 is handled without it.
  StartPointEntry();
  if (!levels.isEmpty()) {
    // The key pressed carries the row's characters; the others (Shift) type none.
    platform::KeyboardMapHook() = [levels, key](const QKeyEvent& event) {
      // Other keys get a result with no characters instead of no result, so the window is told
      // that they type nothing.
      if (event.key() != key) return std::optional<platform::TKeyLevels>(platform::TKeyLevels{});
      return std::optional<platform::TKeyLevels>(
          platform::TKeyLevels{char32_t(levels.at(0).unicode()), char32_t(levels.at(1).unicode())});
    };
  }
  const QString labelBefore = form->LblCp->text();
  Press(key, modifiers);
  const Extended distance = form->FSurvey.FCursor.P0m;
  QVERIFY(std::fabs(static_cast<double>(distance) - (5 + step)) < 1e-12);
  // A key without a step must leave the label alone too, and the checks below would not apply to
  // it.
  if (step == 0) {
    QCOMPARE(form->LblCp->text(), labelBefore);
    return;
  }
  QCOMPARE(form->LblCp->text(), step > 0 ? QStringLiteral("45,00° 0,00° Entf.:5,01m")
                                         : QStringLiteral("45,00° 0,00° Entf.:4,99m"));
  // The survey angles follow the new distance.
  const TSurvey expected = Projected(form->FSurvey);
  QCOMPARE(form->FSurvey.FCursor.P1a, expected.FCursor.P1a);
  VerifyCentred(2);
}

// X11 sends a release before every auto-repeated press; only the final, real release resets the counter.
void Unit1Test::autoRepeatKeepsCounting() {
  StartPointEntry();
  // The first press is a real one; only the presses in the loop carry the auto-repeat flag.
  SendKey(QEvent::KeyPress, Qt::Key_Plus, QStringLiteral("+"), false);
  // i is the number of presses so far, and thus the repeat count after each pass. The release that
  // precedes each repeated press is flagged as well and must not set the count back.
  for (int i = 2; i <= 12; ++i) {
    SendKey(QEvent::KeyRelease, Qt::Key_Plus, QStringLiteral("+"), true);
    SendKey(QEvent::KeyPress, Qt::Key_Plus, QStringLiteral("+"), true);
  }
  // Ten presses add 0.10, the eleventh adds 0.055 and the twelfth 0.06, together 0.215 above the
  // start of 5.
  QCOMPARE(form->FSurvey.FRepeat, 12);
  // Ten steps of 0.01, then 11/2 and 12/2 hundredths.
  QVERIFY(std::fabs(static_cast<double>(form->FSurvey.FCursor.P0m) - 5.215) < 1e-12);
  SendKey(QEvent::KeyRelease, Qt::Key_Plus, QStringLiteral("+"), false);
  QCOMPARE(form->FSurvey.FRepeat, 0);
}

void Unit1Test::wheel_data() {
  QTest::addColumn<QString>("target");
  QTest::addColumn<bool>("pointEntry");
  QTest::addColumn<int>("delta");
  QTest::addColumn<double>("step");
  QTest::newRow("station, idle") << "station" << false << 120 << 0.0;
  QTest::newRow("survey 2, idle") << "survey 2" << false << -120 << 0.0;
  QTest::newRow("grid, idle") << "grid" << false << -120 << 0.0;
  QTest::newRow("station, point entry, away") << "station" << true << 120 << 0.01;
  // Only the direction of the turn counts: 30 moves the distance by the same 0.01 as 120, and -240
  // by no more than -120.
  QTest::newRow("station, point entry, small turn") << "station" << true << 30 << 0.01;
  QTest::newRow("station, point entry, towards") << "station" << true << -120 << -0.01;
  QTest::newRow("grid viewport, point entry") << "grid" << true << -240 << -0.01;
  QTest::newRow("grid frame, point entry") << "grid frame" << true << 120 << 0.01;
  // A horizontal wheel or a tilt is not the wheel.
  QTest::newRow("station, point entry, horizontal") << "station horizontal" << true << 120 << 0.0;
}

// The window takes every wheel event: only point entry changes the distance, and nothing scrolls.
void Unit1Test::wheel() {
  QFETCH(QString, target);
  QFETCH(bool, pointEntry);
  QFETCH(int, delta);
  QFETCH(double, step);
  // Enough rows to give the table a scroll range, so that a wheel event that did scroll it would
  // be noticed.
  AppendPoints(12);
  if (pointEntry) StartPointEntry();
  // Positions away from both ends, because a bar at its limit would hide a scroll in that
  // direction.
  form->ScrollBox1->HorzScrollBar()->setValue(1000);
  form->ScrollBox1->VertScrollBar()->setValue(700);
  QScrollBar* gridBar = form->StringGrid1->verticalScrollBar();
  QVERIFY(gridBar->maximum() > 2);
  gridBar->setValue(2);
  // Read after point entry has centred the survey views; taken earlier, the values would differ
  // for that reason alone. The entries are the station's two bars, the vertical bars of surveys 1
  // and 2, and the table's bar.
  const QList<int> before = {form->ScrollBox1->HorzScrollBar()->value(), form->ScrollBox1->VertScrollBar()->value(),
                             form->ScrollBox2->VertScrollBar()->value(), form->ScrollBox3->VertScrollBar()->value(),
                             gridBar->value()};
  const bool horizontal = target.endsWith(QLatin1String(" horizontal"));
  // "grid" aims at the viewport and "grid frame" at the table widget around it, as the wheel must
  // be caught on either of them.
  QWidget* receiver = target.startsWith(QLatin1String("station")) ? form->ScrollBox1->viewport()
                      : target == QLatin1String("survey 2")       ? form->ScrollBox3->viewport()
                      : target == QLatin1String("grid")           ? form->StringGrid1->viewport()
                                                                  : static_cast<QWidget*>(form->StringGrid1);
  const QPointF at(20, 20);
  QWheelEvent event(at, receiver->mapToGlobal(at), QPoint(), horizontal ? QPoint(delta, 0) : QPoint(0, delta),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(receiver, &event);

  QVERIFY(std::fabs(static_cast<double>(form->FSurvey.FCursor.P0m) - (5 + step)) < 1e-12);
  QCOMPARE(form->ScrollBox1->HorzScrollBar()->value(), before[0]);
  QCOMPARE(form->ScrollBox1->VertScrollBar()->value(), before[1]);
  QCOMPARE(gridBar->value(), before[4]);
  if (step != 0) {
    // The survey views follow the cursor; the label has no unit.
    VerifyCentred(1);
    VerifyCentred(2);
    QCOMPARE(form->LblCp->text(), step > 0 ? QStringLiteral("45,00° 0,00° Entf.:5,01")
                                           : QStringLiteral("45,00° 0,00° Entf.:4,99"));
  } else {
    QCOMPARE(form->ScrollBox2->VertScrollBar()->value(), before[2]);
    QCOMPARE(form->ScrollBox3->VertScrollBar()->value(), before[3]);
    // Starting point entry does not write this label, so the row with the horizontal wheel finds
    // the start text as well.
    QCOMPARE(form->LblCp->text(), QStringLiteral("LblCp"));
  }
}

// F2 with the table focused disables it, which takes the focus away; the key, ignored by the table, then
// travels on to the window, which must not run it a second time (that showed "not aligned" after starting).
void Unit1Test::keyThatDisablesTheFocusedTableActsOnce() {
  Align(form->FSurvey);
  AppendPoints(1);
  ClickRow(1);
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->StringGrid1));
  Press(Qt::Key_F2);
  QCOMPARE(form->FSurvey.FMode, imPoint);
  QVERIFY(dialogs.Infos.isEmpty());
  const Extended distance = form->FSurvey.FCursor.P0m;
  // The disabled table no longer has the focus, so this key goes straight to the window, and one
  // press must give one step.
  Press(Qt::Key_Plus);
  QCOMPARE(static_cast<double>(form->FSurvey.FCursor.P0m), static_cast<double>(distance + 0.01L));
  Press(Qt::Key_Escape);
  QCOMPARE(form->FSurvey.FMode, imIdle);
  QVERIFY(dialogs.Infos.isEmpty());
}

void Unit1Test::arrowKeysNudgePointerAndReachTheGrid() {
  const QPoint start(300, 200);
  QCursor::setPos(start);
  // Some window systems ignore setPos. The test is then skipped, as no nudge could be observed.
  if (QCursor::pos() != start) QSKIP("The window system does not let a program move the pointer.");

  const struct {
    int Key;
    QPoint Move;
  } keys[] = {{Qt::Key_Left, {-1, 0}}, {Qt::Key_Up, {0, -1}}, {Qt::Key_Right, {1, 0}}, {Qt::Key_Down, {0, 1}}};
  QPoint expected = start;
  // One key in each direction, after which the pointer is back at its start, so the checks that
  // follow begin from a known place.
  for (const auto& key : keys) {
    Press(key.Key);
    expected += key.Move;
    QCOMPARE(QCursor::pos(), expected);
  }

  // With the grid focused the key moves the pointer and then the grid's current row.
  Align(form->FSurvey);
  AppendPoints(3);
  form->StringGrid1->setFocus();
  Press(Qt::Key_Up);
  QCOMPARE(QCursor::pos(), expected + QPoint(0, -1));
  // With three points the blank row 4 was current, so one step up lands on row 3. That row selects
  // point 2 and moves the cursor to it, which needs the alignment set above.
  QCOMPARE(form->StringGrid1->Row(), 3);
  QCOMPARE(form->FSurvey.FSelected, 2);
  QCOMPARE(static_cast<double>(form->FSurvey.FCursor.P0a), kPoints[2].P0a);
}

// Only the keys of the commands act on the window; no view scrolls by keyboard.
void Unit1Test::navigationKeysDoNotScrollTheViews() {
  QCursor::setPos(QPoint(300, 200));
  // Both bars stand away from their ends, so a scroll by any of the four keys would change a
  // value.
  form->ScrollBox1->HorzScrollBar()->setValue(1000);
  form->ScrollBox1->VertScrollBar()->setValue(700);
  for (int key : {Qt::Key_Right, Qt::Key_Down, Qt::Key_PageDown, Qt::Key_End}) Press(key);
  QCOMPARE(form->ScrollBox1->HorzScrollBar()->value(), 1000);
  QCOMPARE(form->ScrollBox1->VertScrollBar()->value(), 700);
}

void Unit1Test::magnifierShowsItsViewAsDisplayed_data() {
  QTest::addColumn<QString>("scenario");
  QTest::newRow("survey view 1 hovered in point entry") << "hover";
  QTest::newRow("survey view 1 dragged in point entry") << "drag";
  QTest::newRow("station view after a rejected distance") << "rejected distance";
  QTest::newRow("station view after clicking the blank row") << "blank row";
}

// A magnifier copies its view as the view shows it, also where the survey has changed since the view was last
// painted: the view keeps its aiming line, its cross or its red marker until it is repainted.
void Unit1Test::magnifierShowsItsViewAsDisplayed() {
  QFETCH(QString, scenario);
  if (scenario == QLatin1String("hover") || scenario == QLatin1String("drag")) {
    StartPointEntry();
    // The view is centred on its aiming line; the pointer goes a little right of it.
    const QPoint line(PaintAzimuthToPixelX(static_cast<double>(form->FSurvey.FCursor.P1a)), VisibleCentre(1).y());
    if (scenario == QLatin1String("hover")) {
      // The handler is called directly with picture coordinates, so the test does not depend on
      // where the real pointer is.
      form->PaintBox2MouseMove(Qt::NoModifier, Qt::NoButton, line.x() + 12, line.y());
    } else {
      form->PaintBox2MouseDown(Qt::LeftButton, Qt::NoModifier, line.x() + 12, line.y());
      form->PaintBox2MouseMove(Qt::NoModifier, Qt::LeftButton, line.x() + 30, line.y() + 20);
    }
    VerifyMagnifierShowsItsView(1);
  } else if (scenario == QLatin1String("rejected distance")) {
    const QPoint centre = VisibleCentre(0);
    // Puts the station cursor in the middle of the visible part without a repaint, so its cross
    // lies where the magnifier will look.
    form->FSurvey.FCursor.P0a = PixelXToAzimuth(centre.x());
    form->FSurvey.FCursor.P0e = PixelYToElevation(centre.y());
    dialogs.PromptAnswer = QStringLiteral("zehn");
    Press(Qt::Key_F9);
    Press(Qt::Key_Return);
    QCOMPARE(dialogs.Errors.size(), 1);
    form->PaintBox1MouseMove(Qt::NoModifier, Qt::NoButton, centre.x() + 8, centre.y() + 6);
    VerifyMagnifierShowsItsView(0);
  } else {
    Align(form->FSurvey);
    const QPoint centre = VisibleCentre(0);
    const double a = static_cast<double>(PixelXToAzimuth(centre.x()));
    const double e = static_cast<double>(PixelYToElevation(centre.y()));
    // The point sits in the middle of what the station view shows. The same angles serve for all
    // three views, since only the station view is compared.
    form->FSurvey.FPoints.push_back(TPanoPoint{a, e, 10, a, e, a, e});
    form->AppendPointRow(form->FSurvey.FPoints.back());
    // The first click selects the point and shows its marker; the second, on the blank row,
    // changes the survey's selection afterwards. The magnifier has to match whatever the view
    // shows at that moment.
    ClickRow(1);
    ClickRow(2);
    QCOMPARE(form->FSurvey.FSelected, 1);
    // Asked again because selecting the point centred the view, which can shift the visible part
    // by some pixels.
    const QPoint marker = VisibleCentre(0);
    form->PaintBox1MouseMove(Qt::NoModifier, Qt::NoButton, marker.x() + 5, marker.y() + 4);
    VerifyMagnifierShowsItsView(0);
  }
  // Only the rejected distance reports an error; in the other scenarios the list stays empty or
  // their own checks would have stopped the test.
  QVERIFY(dialogs.Errors.size() <= 1);
}

// ---- Point table ----

void Unit1Test::appendedRowsAndSelection() {
  Align(form->FSurvey);
  AppendPoints(3);
  const TStringGrid* grid = form->StringGrid1;
  QCOMPARE(grid->RowCount(), 5);
  QCOMPARE(grid->RowTexts(1), (QStringList{".0", "100,25", "5,50", "20,00"}));
  QCOMPARE(grid->RowTexts(2), (QStringList{".1", "45,00", "-2,25", "12,00"}));
  QCOMPARE(grid->RowTexts(3), (QStringList{".2", "300,50", "10,00", "7,50"}));
  QCOMPARE(grid->RowTexts(4), (QStringList{"", "", "", ""}));
  QCOMPARE(grid->Row(), 4);
  // The blank row counts as index 3, one past the last of the three points.
  QCOMPARE(form->FSurvey.FSelected, 3);

  // Selecting a point moves the cursor to it, projects it afresh and centres all three views.
  form->ScrollBox1->HorzScrollBar()->setValue(0);
  ClickRow(1);
  QCOMPARE(grid->Row(), 1);
  QCOMPARE(form->FSurvey.FSelected, 0);
  // The fixtures store survey angles of 1, 2 and 3, which no projection yields, so a match with
  // this copy proves that selecting projects anew and does not read the stored angles.
  const TSurvey expected = Projected(form->FSurvey, kPoints[0]);
  const TCursorPoint& cursor = form->FSurvey.FCursor;
  QCOMPARE(static_cast<double>(cursor.P0a), kPoints[0].P0a);
  QCOMPARE(static_cast<double>(cursor.P0e), kPoints[0].P0e);
  QCOMPARE(static_cast<double>(cursor.P0m), kPoints[0].P0m);
  QCOMPARE(cursor.P1a, expected.FCursor.P1a);
  QCOMPARE(cursor.P1e, expected.FCursor.P1e);
  QCOMPARE(cursor.P2a, expected.FCursor.P2a);
  QCOMPARE(cursor.P2e, expected.FCursor.P2e);
  // The station view was scrolled to 0 just before, so a position above 0 shows that the click
  // moved it.
  QVERIFY(form->ScrollBox1->HorzScrollBar()->value() > 0);
  for (int view = 0; view < 3; ++view) VerifyCentred(view);
  QVERIFY(dialogs.Errors.isEmpty());

  // The blank row selects no point and moves nothing.
  form->FSurvey.FCursor.P0a = 7;
  ClickRow(4);
  QCOMPARE(grid->Row(), 4);
  QCOMPARE(form->FSurvey.FSelected, 3);
  QCOMPARE(static_cast<double>(form->FSurvey.FCursor.P0a), 7.0);
}

void Unit1Test::deleteKeepsLabelsAndCurrentRow() {
  Align(form->FSurvey);
  AppendPoints(3);
  ClickRow(2);
  QCOMPARE(form->FSurvey.FSelected, 1);
  const TCursorPoint cursorBefore = form->FSurvey.FCursor;

  // Deleting does not number the rows afresh: after the middle one of three has gone, the labels
  // read .0 and .2.
  form->Punktlschen1->trigger();
  const TStringGrid* grid = form->StringGrid1;
  QCOMPARE(grid->RowCount(), 4);
  QCOMPARE(grid->RowTexts(1)[0], QStringLiteral(".0"));
  QCOMPARE(grid->RowTexts(2), (QStringList{".2", "300,50", "10,00", "7,50"}));
  QCOMPARE(grid->RowTexts(3), (QStringList{"", "", "", ""}));
  QCOMPARE(form->FSurvey.FPoints, (std::vector<TPanoPoint>{kPoints[0], kPoints[2]}));
  // The current row now shows the next point; neither the selection nor the cursor moved.
  QCOMPARE(grid->Row(), 2);
  QCOMPARE(form->FSurvey.FSelected, 1);
  QCOMPARE(form->FSurvey.FCursor.P0a, cursorBefore.P0a);

  form->FSurvey.FPoints.push_back(kPoints[1]);
  form->AppendPointRow(form->FSurvey.FPoints.back());
  // A new label comes from the number of points at the time of appending. The third point gets .2
  // although another row already bears that label, so a label does not identify a point.
  QCOMPARE(grid->RowTexts(3)[0], QStringLiteral(".2"));
  QCOMPARE(grid->Row(), 4);
  QCOMPARE(form->FSurvey.FSelected, 3);

  // With the blank row current the command does nothing.
  form->Punktlschen1->trigger();
  QCOMPARE(grid->RowCount(), 5);
  QCOMPARE(form->FSurvey.FPoints.size(), std::size_t{3});
  QVERIFY(dialogs.Errors.isEmpty());
}

void Unit1Test::deletingTheLastPointLeavesTheBlankRowCurrent() {
  Align(form->FSurvey);
  AppendPoints(3);
  ClickRow(3);
  form->Punktlschen1->trigger();
  QCOMPARE(form->StringGrid1->RowCount(), 4);
  QCOMPARE(form->StringGrid1->Row(), 3);
  QVERIFY(form->StringGrid1->Cell(1, 3).isEmpty());
  // The index now equals the number of points, which is how the blank row is told from a point.
  // The delete command does nothing in that state.
  QCOMPARE(form->FSurvey.FSelected, 2);
  QCOMPARE(form->FSurvey.FPoints.size(), std::size_t{2});
}

void Unit1Test::selectingTheSelectedRowDoesNothing() {
  Align(form->FSurvey);
  AppendPoints(3);
  // After a failed selection FSelected names row 2 while row 4 stays current.
  form->FSurvey.Alignment.P2v0m = 0;
  // The distance of 0 set above makes the projection fail. FSelected is already changed by then,
  // but the table's row is not, so the two disagree on purpose for the next step.
  ClickRow(2);
  QCOMPARE(dialogs.Errors.size(), 1);
  QCOMPARE(form->StringGrid1->Row(), 4);
  QCOMPARE(form->FSurvey.FSelected, 1);
  Align(form->FSurvey);
  // A marker value: any new selection would overwrite it with a fixture's azimuth.
  form->FSurvey.FCursor.P0a = 7;

  // FSelected already names this point, so the click moves the table's row and leaves the cursor
  // alone.
  ClickRow(2);
  QCOMPARE(form->StringGrid1->Row(), 2);
  QCOMPARE(static_cast<double>(form->FSurvey.FCursor.P0a), 7.0);

  // Another row first, then this one again: now it is selected.
  ClickRow(1);
  ClickRow(2);
  QCOMPARE(static_cast<double>(form->FSurvey.FCursor.P0a), kPoints[1].P0a);
  QCOMPARE(dialogs.Errors.size(), 1);
}

void Unit1Test::rightClickOutsideRowsChangesNothing_data() {
  QTest::addColumn<QString>("where");
  QTest::newRow("header") << "header";
  QTest::newRow("below the last row") << "below";
  QTest::newRow("right of the last column") << "right";
}

void Unit1Test::rightClickOutsideRowsChangesNothing() {
  QFETCH(QString, where);
  Align(form->FSurvey);
  AppendPoints(3);
  ClickRow(2);
  const TCursorPoint cursorBefore = form->FSurvey.FCursor;
  const TStringGrid* grid = form->StringGrid1;
  const QRect lastCell = grid->CellRect(3, 3);
  // Rows are 16 high, so 20 pixels below the centre of blank row 4 lies under it; 8 pixels right
  // of column 3 lies beyond the last column.
  const QPoint at = where == QLatin1String("header")  ? grid->CellRect(1, 0).center()
                    : where == QLatin1String("below") ? grid->CellRect(1, 4).center() + QPoint(0, 20)
                                                      : QPoint(lastCell.right() + 8, lastCell.center().y());
  // Guards the test's own geometry: a point outside the viewport would miss the table altogether
  // and leave the rows unchanged for the wrong reason.
  QVERIFY(grid->viewport()->rect().contains(at));
  QTest::mouseClick(grid->viewport(), Qt::RightButton, Qt::NoModifier, at);
  QCOMPARE(grid->Row(), 2);
  QCOMPARE(form->FSurvey.FSelected, 1);
  QCOMPARE(form->FSurvey.FCursor.P0a, cursorBefore.P0a);
  // The menu opens all the same, and its delete command acts on the current row.
  QVERIFY(form->PopupMenu1->isVisible());
  form->PopupMenu1->close();
  // Row 2 is still current, so the middle point goes, whatever place the menu was opened from.
  form->Punktlschen1->trigger();
  QCOMPARE(form->FSurvey.FPoints, (std::vector<TPanoPoint>{kPoints[0], kPoints[2]}));
}

void Unit1Test::rightClickSelectsARow() {
  Align(form->FSurvey);
  AppendPoints(3);
  ClickRow(3, Qt::RightButton);
  // A right click on a row selects it before the menu opens, so the menu's delete command acts on
  // the row under the pointer.
  QCOMPARE(form->StringGrid1->Row(), 3);
  QCOMPARE(form->FSurvey.FSelected, 2);
  QCOMPARE(static_cast<double>(form->FSurvey.FCursor.P0a), kPoints[2].P0a);
  QVERIFY(form->PopupMenu1->isVisible());
  form->PopupMenu1->close();
  form->Punktlschen1->trigger();
  QCOMPARE(form->FSurvey.FPoints, (std::vector<TPanoPoint>{kPoints[0], kPoints[1]}));
  // The deleted point was the last one, so row 3 is now the blank row and stays current.
  QCOMPARE(form->StringGrid1->Row(), 3);
}

void Unit1Test::disabledTableIgnoresClicks() {
  Align(form->FSurvey);
  AppendPoints(3);
  // An alignment mode is started because it disables the table and, unlike point entry, needs no
  // alignment.
  Press(Qt::Key_F11);
  QVERIFY(!form->StringGrid1->isEnabled());
  ClickRow(1);
  ClickRow(2, Qt::RightButton);
  QCOMPARE(form->StringGrid1->Row(), 4);
  QCOMPARE(form->FSurvey.FSelected, 3);
  QVERIFY(!form->PopupMenu1->isVisible());
  // Rows can still be appended while a mode runs.
  form->FSurvey.FPoints.push_back(kPoints[0]);
  form->AppendPointRow(form->FSurvey.FPoints.back());
  // The fourth point gets label .3 in row 4, and the blank row moves on to row 5 and stays
  // current, as it does with the table enabled.
  QCOMPARE(form->StringGrid1->RowTexts(4)[0], QStringLiteral(".3"));
  QCOMPARE(form->StringGrid1->Row(), 5);
}

// The error of the projection ends the step: FSelected and the station values are new, the row is not.
void Unit1Test::projectionErrorInSelectionKeepsRow() {
  // A fresh alignment (all values 0) cannot be projected.
  AppendPoints(3);
  QString expectedError;
  // Runs the same projection outside the window to obtain the error text, so the test does not
  // repeat the wording.
  try {
    Projected(form->FSurvey, kPoints[0]);
  } catch (const std::exception& error) {
    expectedError = QString::fromUtf8(error.what());
  }
  // Makes sure that the projection really fails; without an error the comparison below would look
  // for an empty text.
  QVERIFY(!expectedError.isEmpty());
  const TCursorPoint before = form->FSurvey.FCursor;

  ClickRow(1);
  QCOMPARE(dialogs.Errors, QStringList{expectedError});
  QCOMPARE(form->StringGrid1->Row(), 4);
  QCOMPARE(form->FSurvey.FSelected, 0);
  const TCursorPoint& cursor = form->FSurvey.FCursor;
  QCOMPARE(static_cast<double>(cursor.P0a), kPoints[0].P0a);
  QCOMPARE(static_cast<double>(cursor.P0e), kPoints[0].P0e);
  QCOMPARE(static_cast<double>(cursor.P0m), kPoints[0].P0m);
  // The projected angles keep their old value, so a failed step leaves the cursor with new station
  // values beside old survey angles.
  QCOMPARE(cursor.P1a, before.P1a);
}

// Supplies main() with a QApplication, which the widgets need. The include after it brings in the
// meta-object code for a Q_OBJECT class declared in a source file and not in a header; its name
// must follow the name of the source file.
QTEST_MAIN(Unit1Test)
#include "Unit1_qtest.moc"
