#include "mainwindow/Messhilfe.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QtTest>

#include <cmath>
#include <memory>

#include "core/LabelTexts.h"
#include "core/Projection.h"
#include "mainwindow/Unit1.h"
#include "platform/Dialogs.h"
#include "platform/PaintBox.h"
#include "platform/PointerNote.h"
#include "platform/ScrollBox.h"
#include "platform/Sound.h"
#include "platform/StringGrid.h"
#include "tests/support/TargetScene.h"
#include "views/PanoMapping.h"

namespace {

// The target survey's three panoramas down to the last row of its band, rendered once: rows above the band
// are plain grey.
struct TTargetPictures {
  scene::TTargetScene World = scene::TargetScene();
  std::array<QImage, 3> Images;

  TTargetPictures() {
    const int rows = scene::kTargetBandFirstRow + scene::kTargetBandRows;
    for (int p = 0; p < 3; ++p) {
      QImage image(PanoWidth, rows, QImage::Format_RGB32);
      image.fill(QColor(200, 200, 200));
      auto* band = reinterpret_cast<std::uint32_t*>(image.scanLine(scene::kTargetBandFirstRow));
      scene::Render(World.Scene, World.Placed.Poses[p], band, scene::kTargetBandFirstRow, scene::kTargetBandRows,
                    image.bytesPerLine() / 4);
      Images[p] = image;
    }
  }
};

const TTargetPictures& Pictures() {
  static const TTargetPictures pictures;
  return pictures;
}

// The station pixel at which the station view shows a world point.
QPoint StationPixel(scene::TVec point) {
  double column = 0;
  double row = 0;
  scene::PanoPixel(Pictures().World.Placed.Poses[0], point, column, row);
  return QPoint(static_cast<int>(std::lround(column)), static_cast<int>(std::lround(row)));
}

}  // namespace

class MesshilfeTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void extrasMenuAfterHelp();
  void proposalSetsTheDistanceLikeAWheelStep_data();
  void proposalSetsTheDistanceLikeAWheelStep();
  void noConfidentProposalBeepsAndKeepsTheDistance();
  void outsidePointEntryNothingHappens_data();
  void outsidePointEntryNothingHappens();
  void proposalCommandOnlyInPointEntry();
  void assistantIsAToolWindowBesideTheMainWindow();
  void assistantOpensClearOfTheSurveyViewsAndStaysWhereMoved();
  void plotNamesItsAxesAndThresholds();

 private:
  void Aim(scene::TVec point);
  void StartPointEntry();

  std::unique_ptr<TForm1> form;
  int beeps = 0;
  QStringList errors;
};

void MesshilfeTest::initTestCase() {
  QApplication::setQuitOnLastWindowClosed(false);
  Pictures();
}

void MesshilfeTest::init() {
  QLocale::setDefault(QLocale(QLocale::German));
  beeps = 0;
  errors.clear();
  platform::BeepHook() = [this] { ++beeps; };
  platform::DialogHooks().ErrorBox = [this](const QString& text) { errors << text; };
  platform::DialogHooks().Information = [this](const QString& text) { errors << text; };
  form = std::make_unique<TForm1>();
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  form->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
  QCoreApplication::processEvents();
  form->FSurvey.Alignment = scene::TargetAlignment();
  for (int p = 0; p < 3; ++p) form->FPanoImage[p] = Pictures().Images[p];
}

void MesshilfeTest::cleanup() {
  form.reset();
  platform::BeepHook() = nullptr;
  platform::DialogHooks() = platform::TDialogHooks{};
}

// The pointer over the station view at a world point, as the user aims at it.
void MesshilfeTest::Aim(scene::TVec point) {
  const QPoint pixel = StationPixel(point);
  form->PaintBox1MouseMove(Qt::NoModifier, Qt::NoButton, pixel.x(), pixel.y());
}

void MesshilfeTest::StartPointEntry() {
  QTest::keyClick(form.get(), Qt::Key_F2);
  QCOMPARE(form->FSurvey.FMode, imPoint);
  QVERIFY(!form->StringGrid1->isEnabled());
}

void MesshilfeTest::extrasMenuAfterHelp() {
  const QList<QAction*> menus = form->menuBar()->actions();
  QCOMPARE(menus.size(), 3);
  QCOMPARE(menus[1]->menu(), form->Hilfe1);
  QCOMPARE(menus[2]->menu(), form->Extras1);
  QCOMPARE(form->Extras1->title(), QStringLiteral("&Extras"));
  const QList<QAction*> extras = form->Extras1->actions();
  QVERIFY(extras.indexOf(form->Entfernungvorschlagen1) >= 0);
  QCOMPARE(extras.indexOf(form->Messhilfe1), extras.indexOf(form->Entfernungvorschlagen1) + 1);
  // F3 is shown beside the command but not bound to it: the key goes through the window's key preview once.
  QCOMPARE(form->Entfernungvorschlagen1->text(), QStringLiteral("Entfernung vorschlagen\tF3"));
  QVERIFY(form->Entfernungvorschlagen1->shortcut().isEmpty());
  QCOMPARE(form->Messhilfe1->text(), QStringLiteral("Messhilfe"));
}

void MesshilfeTest::proposalSetsTheDistanceLikeAWheelStep_data() {
  QTest::addColumn<bool>("byMenu");
  QTest::newRow("F3") << false;
  QTest::newRow("menu") << true;
}

// In point entry F3 (or the menu command) sets the cursor's distance to the proposal as a wheel step sets a
// distance: the survey angles are projected, the survey views centred on them, the cursor label written without
// unit. Nothing is stored and point entry goes on.
void MesshilfeTest::proposalSetsTheDistanceLikeAWheelStep() {
  QFETCH(bool, byMenu);
  StartPointEntry();
  const scene::TVec target = Pictures().World.Targets[4];
  Aim(target);
  form->FSurvey.FCursor.P0m = 5;
  form->Messhilfe1->trigger();
  QVERIFY(form->FMesshilfe->isVisible());

  if (byMenu) {
    form->Entfernungvorschlagen1->trigger();
  } else {
    QTest::keyClick(form.get(), Qt::Key_F3);
  }

  QCOMPARE(beeps, 0);
  QVERIFY(errors.isEmpty());
  const TCursorPoint& cursor = form->FSurvey.FCursor;
  QVERIFY2(std::abs(static_cast<double>(cursor.P0m) / scene::Length(target) - 1) < 0.01,
           qPrintable(QString::number(static_cast<double>(cursor.P0m))));
  TSurvey expected = form->FSurvey;
  ComputeSurveyAngles(expected);
  QCOMPARE(static_cast<double>(cursor.P1a), static_cast<double>(expected.FCursor.P1a));
  QCOMPARE(static_cast<double>(cursor.P2e), static_cast<double>(expected.FCursor.P2e));
  QCOMPARE(form->LblCp->text(), QString::fromUtf8(CursorStationText(form->FSurvey, ',', false)));
  // Survey view 2 centred on the new aim, as far as its scroll range allows.
  const QScrollBar* bar = form->ScrollBox3->HorzScrollBar();
  const double centred = static_cast<double>(FoldAzimuth(cursor.P2a) * PixelsPerDegree) - form->ScrollBox3->ClientWidth() / 2.0;
  QCOMPARE(bar->value(), std::clamp(static_cast<int>(std::lround(centred)), bar->minimum(), bar->maximum()));
  QCOMPARE(form->FSurvey.FMode, imPoint);
  QVERIFY(form->FSurvey.FPoints.empty());
  QVERIFY(!form->StringGrid1->isEnabled());
  QVERIFY(form->FMesshilfe->LblResult->text().startsWith(QStringLiteral("Vorschlag: ")));
  QVERIFY(form->FMesshilfe->LblResult->text().contains(QStringLiteral("(bisher 5,00 m)")));
  QVERIFY(form->FMesshilfe->LblDisagreement->text().contains(QStringLiteral("Pixel in Vermessungspano 2")));
}

// Where nothing can be proposed (here a station picture of one grey around the cursor), the beep sounds, the
// distance and all views stay, and the reason shows beside the pointer for a few seconds, whether or not the
// assistant is open; the assistant says the same.
void MesshilfeTest::noConfidentProposalBeepsAndKeepsTheDistance() {
  StartPointEntry();
  Aim(Pictures().World.Targets[4]);
  QImage grey(PanoWidth, scene::kTargetBandFirstRow + scene::kTargetBandRows, QImage::Format_RGB32);
  grey.fill(QColor(128, 128, 128));
  form->FPanoImage[0] = grey;
  form->FSurvey.FCursor.P0m = 7.5L;
  ComputeSurveyAngles(form->FSurvey);
  const TCursorPoint before = form->FSurvey.FCursor;
  const QString label = form->LblCp->text();
  const int scroll = form->ScrollBox2->HorzScrollBar()->value();
  QCursor::setPos(form->PaintBox1->mapToGlobal(QPoint(300, 200)));

  QTest::keyClick(form.get(), Qt::Key_F3);

  QCOMPARE(beeps, 1);
  QCOMPARE(static_cast<double>(form->FSurvey.FCursor.P0m), 7.5);
  QCOMPARE(static_cast<double>(form->FSurvey.FCursor.P1a), static_cast<double>(before.P1a));
  QCOMPARE(form->LblCp->text(), label);
  QCOMPARE(form->ScrollBox2->HorzScrollBar()->value(), scroll);
  QCOMPARE(form->FSurvey.FMode, imPoint);
  QVERIFY(form->FMesshilfe != nullptr);
  QVERIFY(!form->FMesshilfe->isVisible());
  platform::TPointerNote* note = form->FPointerNote;
  QVERIFY(note != nullptr);
  QVERIFY(note->isVisible());
  QVERIFY(note->text().startsWith(
      QStringLiteral("Kein Vorschlag: Die Umgebung des Cursors im Standortpano hat keine Struktur")));
  QVERIFY(note->windowFlags().testFlag(Qt::WindowTransparentForInput));
  // Beside the pointer: its top left corner a little right of and below the pointer's tip.
  const QPoint offset = note->pos() - QCursor::pos();
  QVERIFY2(offset.x() > 0 && offset.x() < 40 && offset.y() > 0 && offset.y() < 40,
           qPrintable(QStringLiteral("%1 %2").arg(offset.x()).arg(offset.y())));
  QVERIFY(note->Duration() >= 3000 && note->Duration() <= 10000);
  form->Messhilfe1->trigger();
  QCOMPARE(form->FMesshilfe->LblResult->text(), note->text());

  // A proposal takes the note away.
  form->FPanoImage[0] = Pictures().Images[0];
  QTest::keyClick(form.get(), Qt::Key_F3);
  QCOMPARE(beeps, 1);
  QVERIFY(!note->isVisible());
}

void MesshilfeTest::outsidePointEntryNothingHappens_data() {
  QTest::addColumn<int>("mode");
  QTest::newRow("idle") << static_cast<int>(imIdle);
  QTest::newRow("aiming at P1") << static_cast<int>(imP0zuP1);
  QTest::newRow("aiming at P0 in survey 2") << static_cast<int>(imP2zuP0);
}

void MesshilfeTest::outsidePointEntryNothingHappens() {
  QFETCH(int, mode);
  if (mode == static_cast<int>(imP0zuP1)) QTest::keyClick(form.get(), Qt::Key_F9);
  if (mode == static_cast<int>(imP2zuP0)) QTest::keyClick(form.get(), Qt::Key_F12);
  QCOMPARE(static_cast<int>(form->FSurvey.FMode), mode);
  Aim(Pictures().World.Targets[4]);
  const QString label = form->LblCp->text();
  const bool tableEnabled = form->StringGrid1->isEnabled();

  QTest::keyClick(form.get(), Qt::Key_F3);
  form->Entfernungvorschlagen1->trigger();

  QCOMPARE(beeps, 0);
  QCOMPARE(static_cast<double>(form->FSurvey.FCursor.P0m), 5.0);
  QCOMPARE(form->LblCp->text(), label);
  QCOMPARE(static_cast<int>(form->FSurvey.FMode), mode);
  QCOMPARE(form->StringGrid1->isEnabled(), tableEnabled);
  QVERIFY(form->FMesshilfe == nullptr);
  QVERIFY(errors.isEmpty());
}

// The menu command is there only in point entry: disabled at the start, enabled by F2, disabled again when point
// entry ends by Esc or by Enter, and in the aiming modes.
void MesshilfeTest::proposalCommandOnlyInPointEntry() {
  QAction* command = form->Entfernungvorschlagen1;
  QVERIFY(!command->isEnabled());
  StartPointEntry();
  QVERIFY(command->isEnabled());
  QTest::keyClick(form.get(), Qt::Key_Escape);
  QVERIFY(!command->isEnabled());
  QTest::keyClick(form.get(), Qt::Key_F9);
  QCOMPARE(form->FSurvey.FMode, imP0zuP1);
  QVERIFY(!command->isEnabled());
  QTest::keyClick(form.get(), Qt::Key_Escape);
  StartPointEntry();
  Aim(Pictures().World.Targets[4]);
  form->FSurvey.FCursor.P0m = 20;
  QTest::keyClick(form.get(), Qt::Key_Return);
  QCOMPARE(form->FSurvey.FPoints.size(), std::size_t{1});
  QVERIFY(!command->isEnabled());
}

void MesshilfeTest::assistantIsAToolWindowBesideTheMainWindow() {
  form->Messhilfe1->trigger();
  TMesshilfe* assistant = form->FMesshilfe;
  QVERIFY(assistant != nullptr);
  QVERIFY(QTest::qWaitForWindowExposed(assistant));
  QCOMPARE(assistant->windowTitle(), QStringLiteral("Messhilfe"));
  QVERIFY(assistant->windowFlags().testFlag(Qt::Tool));
  QVERIFY(!assistant->isModal());
  QVERIFY(assistant->parentWidget() == form.get());
  QVERIFY(assistant->LblResult->text().startsWith(QStringLiteral("Noch kein Vorschlag")));
  // The main window keeps the keyboard: point entry starts with F2 while the assistant is open.
  QTest::keyClick(form.get(), Qt::Key_F2);
  QCOMPARE(form->FSurvey.FMode, imPoint);
  // Closing it and opening it again shows the same window.
  assistant->close();
  form->Messhilfe1->trigger();
  QCOMPARE(form->FMesshilfe, assistant);
  QVERIFY(assistant->isVisible());
}

// On first opening the assistant covers neither survey view, where the user compares what the proposal found; moved
// and closed, it opens again where the user left it.
void MesshilfeTest::assistantOpensClearOfTheSurveyViewsAndStaysWhereMoved() {
  form->Messhilfe1->trigger();
  TMesshilfe* assistant = form->FMesshilfe;
  QVERIFY(QTest::qWaitForWindowExposed(assistant));
  const QRect frame = assistant->frameGeometry();
  for (const QWidget* view : {static_cast<QWidget*>(form->ScrollBox2), static_cast<QWidget*>(form->ScrollBox3)}) {
    const QRect survey(view->mapToGlobal(QPoint(0, 0)), view->size());
    QVERIFY2(!frame.intersects(survey), qPrintable(QStringLiteral("assistant %1,%2 %3x%4, view %5,%6 %7x%8")
                                                      .arg(frame.x()).arg(frame.y()).arg(frame.width())
                                                      .arg(frame.height()).arg(survey.x()).arg(survey.y())
                                                      .arg(survey.width()).arg(survey.height())));
  }
  const QPoint moved = assistant->pos() + QPoint(37, 23);
  assistant->move(moved);
  assistant->close();
  form->Messhilfe1->trigger();
  QVERIFY(assistant->isVisible());
  QCOMPARE(assistant->pos(), moved);
}

// The plot titles both axes, and draws and names the scores a proposal needs: its legend has an entry for each,
// drawn in the pen of the line across the plot at that score.
void MesshilfeTest::plotNamesItsAxesAndThresholds() {
  form->Messhilfe1->trigger();
  TScorePlot* plot = form->FMesshilfe->PaintBoxScores;
  const std::vector<QString> texts = plot->LegendTexts();
  const std::vector<QPoint> places = plot->LegendPlaces();
  QCOMPARE(places.size(), texts.size());
  const QImage image = plot->grab().toImage();
  const QRect area = plot->PlotArea();
  struct TThreshold {
    QString Text;
    double Score;
  };
  for (const TThreshold& threshold : {TThreshold{QString::fromUtf8("nötig: 0,60"), kMinMatchScore},
                                      TThreshold{QString::fromUtf8("nötig bei Schnittwinkel unter 10°: 0,85 (bis 20° abnehmend)"),
                                                 kMinLoneScore},
                                      TThreshold{QString::fromUtf8("nötig bei Blick von der anderen Seite: 0,80"),
                                                 kMinOtherSideScore}}) {
    const auto entry = std::find(texts.begin(), texts.end(), threshold.Text);
    QVERIFY2(entry != texts.end(), qPrintable(threshold.Text));
    const QPoint place = places[static_cast<std::size_t>(entry - texts.begin())];
    // The colour of the legend's sample line (across the middle of its entry), found again along the line across
    // the plot.
    QColor sample;
    for (int y = place.y() + 8; y <= place.y() + 12 && !sample.isValid(); ++y) {
      if (image.pixelColor(place.x(), y) != Qt::white) sample = image.pixelColor(place.x(), y);
    }
    QVERIFY(sample.isValid());
    // A line at a real height lands on the row below or above it.
    int matching = 0;
    for (int row = static_cast<int>(plot->ScoreY(threshold.Score)) - 1; row <= plot->ScoreY(threshold.Score) + 1; ++row) {
      int here = 0;
      for (int x = area.left() + 1; x < area.right(); ++x) here += image.pixelColor(x, row) == sample ? 1 : 0;
      matching = std::max(matching, here);
    }
    QVERIFY2(matching > area.width() / 4, qPrintable(threshold.Text));
  }
  QVERIFY(std::find(texts.begin(), texts.end(), QString::fromUtf8("nicht prüfbar")) != texts.end());
  // The score axis keeps room left of the plot for its numbers and its upright title.
  const QFontMetrics metrics(plot->font());
  QVERIFY(area.left() >= metrics.height() + metrics.horizontalAdvance(QStringLiteral("0,5")) + 4);
}

QTEST_MAIN(MesshilfeTest)
#include "Messhilfe_qtest.moc"
