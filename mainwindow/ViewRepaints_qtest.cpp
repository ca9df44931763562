#include "mainwindow/Unit1.h"
#include "tests/support/SurveyFixtures.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/Projection.h"
#include "mainwindow/KeyCodes.h"
#include "mainwindow/ProjectCommands.h"
#include "platform/Dialogs.h"
#include "platform/ErrorBoundary.h"
#include "platform/PaintBox.h"
#include "platform/ScrollBox.h"
#include "platform/StringGrid.h"
#include "tests/support/BmpWriter.h"
#include "views/PanoMapping.h"
#include "views/PanoPainter.h"

// The views repaint only where their drawing changes and let scrolling move the pixels they already show. What the
// window shows must nevertheless be, at every moment, what it shows when every repaint covers the whole view: the
// tests drive two windows through the same steps, one repainting only the changes and one repainting whole views,
// and compare the pixels both show.

namespace {

// A panorama in which every pixel differs from its neighbours, so that a shift by one pixel shows.
const QImage& Panorama() {
  static const QImage image = [] {
    QImage picture(PanoWidth, PanoHeight, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
      auto* line = reinterpret_cast<std::uint32_t*>(picture.scanLine(y));
      for (int x = 0; x < picture.width(); ++x)
        line[x] = 0xFF000000u | ((static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u) &
                                 0xFFFFFFu);
    }
    return picture;
  }();
  return image;
}

// Where the station view looks at the start of every sequence: the horizon around azimuth 45.
constexpr int kStationScrollX = 4700;
constexpr int kStationScrollY = 1700;

platform::TPaintBox* ViewBox(TForm1& form, int view) {
  platform::TPaintBox* boxes[] = {form.PaintBox1, form.PaintBox2, form.PaintBox3};
  return boxes[view];
}

platform::TScrollBox* ScrollBoxOf(TForm1& form, int view) {
  platform::TScrollBox* boxes[] = {form.ScrollBox1, form.ScrollBox2, form.ScrollBox3};
  return boxes[view];
}

// The pano pixel in the middle of a view's visible part.
QPoint VisibleCentre(TForm1& form, int view) {
  const QWidget* viewport = ScrollBoxOf(form, view)->viewport();
  return ViewBox(form, view)->mapFrom(viewport, viewport->rect().center());
}

// A stored point seen from the station at pano pixel (x, y) and distance m, with the survey angles its projection
// gives, so that its survey markers lie on the aiming lines of a cursor at the same place.
TPanoPoint PointAt(const TSurvey& aligned, int x, int y, double m) {
  TSurvey s = aligned;
  s.FCursor.P0a = PixelXToAzimuth(x);
  s.FCursor.P0e = PixelYToElevation(y);
  s.FCursor.P0m = m;
  ComputeSurveyAngles(s);
  const TCursorPoint& c = s.FCursor;
  return TPanoPoint{static_cast<double>(c.P0a), static_cast<double>(c.P0e), m,
                    static_cast<double>(c.P1a), static_cast<double>(c.P1e), static_cast<double>(c.P2a),
                    static_cast<double>(c.P2e)};
}

// The pixels of a control as its window shows them now, not drawn anew.
QImage Displayed(TForm1& form, const QWidget* widget) {
  const QPoint origin = widget->mapTo(&form, QPoint(0, 0));
  return form.screen()
      ->grabWindow(form.winId(), origin.x(), origin.y(), widget->width(), widget->height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class ViewRepaintsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void showsWhatWholeRepaintsShow_data();
  void showsWhatWholeRepaintsShow();
  void pointEntryMoveRepaintsOnlyWhatChanges();

 private:
  void RunStep(const QString& step);
  void OnBoth(const std::function<void(TForm1&)>& action);
  void VerifySameDisplay(const QString& when);
  void VerifyMagnifierShowsItsView(int view);

  // Repaints only where the drawing changes, and the reference that repaints whole views.
  std::unique_ptr<TForm1> partial;
  std::unique_ptr<TForm1> whole;
  QTemporaryDir dir;
  QString smallPicture;
};

void ViewRepaintsTest::initTestCase() {
  QVERIFY(dir.isValid());
  QApplication::setQuitOnLastWindowClosed(false);
  // A picture smaller than the views, loaded through the window's own loading step.
  smallPicture = dir.filePath(QStringLiteral("small.bmp"));
  bmptest::BmpShape shape;
  shape.width = 5400;
  shape.height = 2300;
  bmptest::WriteBmpFile(smallPicture.toStdString(), shape,
                        [](int x, int y) { return static_cast<uint32_t>(0x204060 + 7 * x + 1021 * y); });
}

void ViewRepaintsTest::init() {
  QLocale::setDefault(QLocale(QLocale::German));
  platform::TDialogHooks& hooks = platform::DialogHooks();
  hooks.ErrorBox = [](const QString& text) { QFAIL(qPrintable(QStringLiteral("unexpected error: ") + text)); };
  hooks.Information = [](const QString& text) { QFAIL(qPrintable(QStringLiteral("unexpected message: ") + text)); };
  hooks.ShowMessage = hooks.Information;
  // Every distance asked for is 12 m.
  hooks.InputBox = [](const QString&, const QString&, const QString&) { return QStringLiteral("12"); };
  const QString settings = dir.filePath(QStringLiteral("settings"));
  QVERIFY(QDir().mkpath(settings));
  SettingsFoldersHook() = [settings] { return TSettingsFolders{settings.toStdString() + "/", ""}; };

  partial = std::make_unique<TForm1>();
  whole = std::make_unique<TForm1>();
  whole->FWholeViewRepaints = true;
  for (TForm1* form : {partial.get(), whole.get()}) {
    form->resize(1100, 800);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    for (QImage& picture : form->FPanoImage) picture = Panorama();
    form->FSurvey.Alignment = FlatAlignment();
    form->FSurvey.Alignment.P0NPHoehe = 1.6L;
    form->FSurvey.FCursor.P0m = 20;
    form->ScrollBox1->HorzScrollBar()->setValue(kStationScrollX);
    form->ScrollBox1->VertScrollBar()->setValue(kStationScrollY);
  }
  QCoreApplication::processEvents();
  QCOMPARE(partial->size(), whole->size());
  // The pictures came in behind the windows' backs: every view and magnifier is painted anew.
  for (TForm1* form : {partial.get(), whole.get()}) {
    for (platform::TPaintBox* box :
         {form->PaintBox1, form->PaintBox2, form->PaintBox3, form->PaintBox4, form->PaintBox5, form->PaintBox6})
      box->repaint();
  }
  VerifySameDisplay(QStringLiteral("at the start"));
}

void ViewRepaintsTest::cleanup() {
  partial.reset();
  whole.reset();
  platform::DialogHooks() = platform::TDialogHooks{};
  SettingsFoldersHook() = nullptr;
}

void ViewRepaintsTest::OnBoth(const std::function<void(TForm1&)>& action) {
  for (TForm1* form : {partial.get(), whole.get()}) platform::Guarded([&] { action(*form); });
}

// The three views with their frames and scroll bars, and the three magnifiers, pixel for pixel.
void ViewRepaintsTest::VerifySameDisplay(const QString& when) {
  for (int view = 0; view < 3; ++view) {
    QCOMPARE(ScrollBoxOf(*partial, view)->HorzScrollBar()->value(), ScrollBoxOf(*whole, view)->HorzScrollBar()->value());
    QCOMPARE(ScrollBoxOf(*partial, view)->VertScrollBar()->value(), ScrollBoxOf(*whole, view)->VertScrollBar()->value());
  }
  const std::array<std::pair<const char*, std::function<QWidget*(TForm1&)>>, 6> controls{{
      {"ScrollBox1", [](TForm1& f) { return f.ScrollBox1; }},
      {"ScrollBox2", [](TForm1& f) { return f.ScrollBox2; }},
      {"ScrollBox3", [](TForm1& f) { return f.ScrollBox3; }},
      {"PaintBox4", [](TForm1& f) { return f.PaintBox4; }},
      {"PaintBox5", [](TForm1& f) { return f.PaintBox5; }},
      {"PaintBox6", [](TForm1& f) { return f.PaintBox6; }},
  }};
  for (const auto& [name, control] : controls) {
    const QImage shown = Displayed(*partial, control(*partial));
    const QImage expected = Displayed(*whole, control(*whole));
    QCOMPARE(shown.size(), expected.size());
    if (shown == expected) continue;
    for (int y = 0; y < shown.height(); ++y) {
      for (int x = 0; x < shown.width(); ++x) {
        if (shown.pixel(x, y) == expected.pixel(x, y)) continue;
        QFAIL(qPrintable(QStringLiteral("%1: %2 shows %3 at (%4, %5) where whole repaints show %6")
                             .arg(when, QLatin1String(name), shown.pixelColor(x, y).name())
                             .arg(x)
                             .arg(y)
                             .arg(expected.pixelColor(x, y).name())));
      }
    }
  }
}

// Every magnifier pixel whose source pixel lies in the visible part of its view shows that pixel as the view shows it.
void ViewRepaintsTest::VerifyMagnifierShowsItsView(int view) {
  platform::TPaintBox* magnifiers[] = {partial->PaintBox4, partial->PaintBox5, partial->PaintBox6};
  const QWidget* viewport = ScrollBoxOf(*partial, view)->viewport();
  const platform::TPaintBox* box = ViewBox(*partial, view);
  const QRect visible(box->mapFrom(viewport, QPoint(0, 0)), viewport->size());
  const QImage shown = Displayed(*partial, viewport);
  const QSize size = magnifiers[view]->size();
  const QImage magnified = Displayed(*partial, magnifiers[view]);
  const QPoint corner = partial->FCursorPixel - QPoint(kMagnifierSource / 2, kMagnifierSource / 2);
  int compared = 0;
  for (int j = 0; j < size.height(); ++j) {
    for (int i = 0; i < size.width(); ++i) {
      const QPoint source = corner + QPoint((2 * i + 1) * kMagnifierSource / (2 * size.width()),
                                            (2 * j + 1) * kMagnifierSource / (2 * size.height()));
      if (!visible.contains(source)) continue;
      ++compared;
      const QPoint at = source - visible.topLeft();
      if (magnified.pixel(i, j) != shown.pixel(at)) {
        QFAIL(qPrintable(QStringLiteral("magnifier %1 pixel (%2, %3) is %4, the view shows %5")
                             .arg(view)
                             .arg(i)
                             .arg(j)
                             .arg(magnified.pixelColor(i, j).name(), shown.pixelColor(at).name())));
      }
    }
  }
  QVERIFY2(compared > size.width() * size.height() / 2,
           qPrintable(QStringLiteral("magnifier %1 around (%2, %3) lies outside the visible part of its view %4,%5 %6x%7")
                          .arg(view)
                          .arg(partial->FCursorPixel.x())
                          .arg(partial->FCursorPixel.y()).arg(visible.x()).arg(visible.y()).arg(visible.width()).arg(visible.height())));
}

// One step, as a user's action on both windows:
//   points               three stored points around the middle of the station view, at 20 m
//   key <code>           a key command (F2, F9, F11, plus, minus, Enter, Esc)
//   move <v> <dx> <dy>   a pointer move over view v, (dx, dy) from the middle of its visible part
//   down <v> <dx> <dy>   the left button pressed there
//   drag <v> <dx> <dy>   a move with the left button held, (dx, dy) from the last drag anchor
//   wheel <n>            n wheel notches over the station view
//   scroll <v> <dx> <dy> the view's scroll bars moved by (dx, dy)
//   row <r>              a click into table row r
//   delete               the delete command of the table's popup menu
//   load <v>             the small picture loaded into view v
//   resize <dw> <dh>     the windows grow by (dw, dh)
//   events               the event loop runs the deferred repaints
//   magnifier <v>        (after the deferred repaints) magnifier v shows what view v shows
void ViewRepaintsTest::RunStep(const QString& step) {
  const QStringList words = step.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  const QString& what = words.at(0);
  auto number = [&](int i) { return words.at(i).toInt(); };
  if (what == QLatin1String("points")) {
    const QPoint centre = VisibleCentre(*partial, 0);
    OnBoth([&](TForm1& f) {
      for (const QPoint offset : {QPoint(0, 0), QPoint(6, -4), QPoint(-12, 8)}) {
        f.FSurvey.FPoints.push_back(PointAt(f.FSurvey, centre.x() + offset.x(), centre.y() + offset.y(), 20));
        f.AppendPointRow(f.FSurvey.FPoints.back());
      }
    });
  } else if (what == QLatin1String("key")) {
    const QString& name = words.at(1);
    const int code = name == QLatin1String("F2")      ? kKeyF2
                     : name == QLatin1String("F9")    ? kKeyF9
                     : name == QLatin1String("F11")   ? kKeyF11
                     : name == QLatin1String("plus")  ? kKeyPlusKeypad
                     : name == QLatin1String("minus") ? kKeyMinusMain
                     : name == QLatin1String("Enter") ? kKeyEnter
                                                      : kKeyEsc;
    OnBoth([&](TForm1& f) { f.FormKeyDown(code); });
  } else if (what == QLatin1String("move") || what == QLatin1String("down") || what == QLatin1String("drag")) {
    const int view = number(1);
    const QPoint offset(number(2), number(3));
    const QPoint at = (what == QLatin1String("drag") ? partial->FDragAnchor : VisibleCentre(*partial, view)) + offset;
    OnBoth([&](TForm1& f) {
      platform::TPaintBox* box = ViewBox(f, view);
      if (what == QLatin1String("down")) {
        box->OnMouseDown(Qt::LeftButton, Qt::NoModifier, at.x(), at.y());
      } else {
        box->OnMouseMove(Qt::NoModifier, what == QLatin1String("drag") ? Qt::LeftButton : Qt::NoButton, at.x(),
                         at.y());
      }
    });
  } else if (what == QLatin1String("wheel")) {
    OnBoth([&](TForm1& f) {
      QWidget* receiver = f.ScrollBox1->viewport();
      const QPointF at(20, 20);
      QWheelEvent event(at, receiver->mapToGlobal(at), QPoint(), QPoint(0, 120 * number(1)), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(receiver, &event);
    });
  } else if (what == QLatin1String("scroll")) {
    OnBoth([&](TForm1& f) {
      platform::TScrollBox* box = ScrollBoxOf(f, number(1));
      box->HorzScrollBar()->setValue(box->HorzScrollBar()->value() + number(2));
      box->VertScrollBar()->setValue(box->VertScrollBar()->value() + number(3));
    });
  } else if (what == QLatin1String("row")) {
    OnBoth([&](TForm1& f) {
      QTest::mouseClick(f.StringGrid1->viewport(), Qt::LeftButton, Qt::NoModifier,
                        f.StringGrid1->CellRect(1, number(1)).center());
    });
  } else if (what == QLatin1String("delete")) {
    OnBoth([](TForm1& f) { f.Punktlschen1->trigger(); });
  } else if (what == QLatin1String("load")) {
    OnBoth([&](TForm1& f) { f.LoadPanoImage(number(1), smallPicture.toStdString()); });
  } else if (what == QLatin1String("resize")) {
    OnBoth([&](TForm1& f) { f.resize(f.size() + QSize(number(1), number(2))); });
  } else if (what == QLatin1String("events")) {
    QCoreApplication::processEvents();
  } else if (what == QLatin1String("magnifier")) {
    QCoreApplication::processEvents();
    VerifyMagnifierShowsItsView(number(1));
  } else {
    QFAIL(qPrintable(QStringLiteral("unknown step: ") + step));
  }
}

void ViewRepaintsTest::showsWhatWholeRepaintsShow_data() {
  QTest::addColumn<QString>("steps");
  QTest::newRow("point entry: small and large station moves")
      << "key F2; move 0 3 2; move 0 -4 1; move 0 1 0; move 0 -300 -150; move 0 350 100; events; move 0 2 2";
  QTest::newRow("point entry: the cross over markers, survey lines over crosses")
      << "points; key F2; move 0 -14 6; move 0 -12 8; move 0 -5 0; move 0 1 -2; move 0 6 -4; events; move 0 9 -4";
  QTest::newRow("point entry: distance keys and wheel")
      << "points; key F2; move 0 0 0; key plus; key plus; key minus; wheel 1; wheel -3; events; key minus";
  QTest::newRow("point entry: survey hover leaves the aiming line, a scroll brings it up to date")
      << "key F2; move 1 12 0; move 2 -7 5; events; scroll 1 5 0; scroll 2 0 -3; events; scroll 1 -700 0; events";
  QTest::newRow("point entry: survey hover, then the window grows")
      << "key F2; move 1 12 0; magnifier 1; resize 60 40; events; move 1 12 0; magnifier 1; move 0 1 1; magnifier 0";
  QTest::newRow("a selection not yet shown, then the window grows")
      << "points; row 1; events; row 4; resize 60 40; events; move 0 0 0; magnifier 0";
  QTest::newRow("point entry: survey hover, then the next station move")
      << "key F2; move 1 12 0; events; move 0 2 1; events";
  QTest::newRow("drags in every view, also beyond the view")
      << "points; down 0 0 0; drag 0 13 -4; drag 0 -3 7; down 1 0 0; drag 1 4 12; drag 1 -12 0; events;"
         " down 2 0 0; drag 2 1200 900; drag 2 -4000 -10; events";
  QTest::newRow("drags in point entry")
      << "key F2; down 0 0 0; drag 0 13 -4; drag 0 -3 7; down 1 0 0; drag 1 9 3; events";
  QTest::newRow("selections centre every view")
      << "points; row 1; row 3; events; row 2; key F2; move 0 4 4; key Esc; row 1";
  QTest::newRow("aiming modes: the cross follows the pointer")
      << "key F9; move 0 5 5; move 0 -30 2; move 0 1 1; key Enter; key F11; move 1 3 3; move 1 -8 -2; key Esc";
  QTest::newRow("storing a point and deleting points")
      << "points; key F2; move 0 20 -10; key Enter; events; row 2; delete; events; row 1; delete; row 1; delete";
  QTest::newRow("loading pictures while the views follow")
      << "points; key F2; move 0 2 2; load 1; move 0 3 3; events; load 0; events; move 0 40 0; load 2; key plus";
  QTest::newRow("a picture loaded under the magnifiers, then moves to the same pixels")
      << "move 0 2 2; events; load 0; events; move 0 2 2; events; magnifier 0;"
         " key F2; move 1 5 5; events; load 1; move 1 5 5; events; magnifier 1";
}

// After every step, as soon as it returns and again after the deferred repaints, both windows show the same.
void ViewRepaintsTest::showsWhatWholeRepaintsShow() {
  QFETCH(QString, steps);
  for (const QString& step : steps.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    RunStep(step.trimmed());
    if (QTest::currentTestFailed()) return;
    VerifySameDisplay(step.trimmed());
    if (QTest::currentTestFailed()) return;
  }
  QCoreApplication::processEvents();
  VerifySameDisplay(QStringLiteral("at the end"));
}

// A pointer move in point entry repaints the cross's old and new places in the station view, and in the survey
// views what scrolls into view plus the old and new aiming lines: a small part of what they show. A move in idle
// repaints no view.
void ViewRepaintsTest::pointEntryMoveRepaintsOnlyWhatChanges() {
  std::array<std::int64_t, 3> painted{};
  for (int view = 0; view < 3; ++view) {
    platform::TPaintBox* box = ViewBox(*partial, view);
    box->OnPaint = [&painted, view, paint = box->OnPaint](QPainter& canvas, const QRegion& dirty) {
      for (const QRect& r : dirty) painted[static_cast<std::size_t>(view)] += std::int64_t{r.width()} * r.height();
      paint(canvas, dirty);
    };
  }
  // Paints of the three magnifiers, and where survey view 2 stood when the station magnifier was painted: painted
  // in one pass with the rest of the move, after every view has scrolled.
  std::array<int, 3> magnified{};
  int survey2AtStationPaint = -1;
  platform::TPaintBox* magnifiers[] = {partial->PaintBox4, partial->PaintBox5, partial->PaintBox6};
  for (int view = 0; view < 3; ++view) {
    platform::TPaintBox* box = magnifiers[view];
    box->OnPaint = [&, view, paint = box->OnPaint](QPainter& canvas, const QRegion& dirty) {
      ++magnified[static_cast<std::size_t>(view)];
      if (view == 0) survey2AtStationPaint = partial->ScrollBox3->HorzScrollBar()->value();
      paint(canvas, dirty);
    };
  }
  auto visibleArea = [this](int view) {
    const platform::TScrollBox* box = ScrollBoxOf(*partial, view);
    return std::int64_t{box->ClientWidth()} * box->ClientHeight();
  };
  const QPoint centre = VisibleCentre(*partial, 0);

  partial->PaintBox1MouseMove(Qt::NoModifier, Qt::NoButton, centre.x(), centre.y());
  QCoreApplication::processEvents();
  QCOMPARE(painted, (std::array<std::int64_t, 3>{}));

  partial->FormKeyDown(kKeyF2);
  QCoreApplication::processEvents();
  const int scrolledFrom = partial->ScrollBox2->HorzScrollBar()->value();
  painted = {};
  magnified = {};
  partial->PaintBox1MouseMove(Qt::NoModifier, Qt::NoButton, centre.x() + 3, centre.y() + 2);
  // The move paints everything it changes before it returns, each magnifier once; the station magnifier, which
  // the centring has just painted around the pointer, needs no second paint later.
  QCOMPARE(magnified, (std::array<int, 3>{1, 1, 1}));
  QCOMPARE(survey2AtStationPaint, partial->ScrollBox3->HorzScrollBar()->value());
  QCoreApplication::processEvents();
  QCOMPARE(magnified, (std::array<int, 3>{1, 1, 1}));
  QVERIFY(partial->ScrollBox2->HorzScrollBar()->value() != scrolledFrom);
  // No more than the rectangles of the old and the new cross, 21 x 21 pixels each.
  QVERIFY2(painted[0] > 0 && painted[0] <= 2 * 21 * 21, qPrintable(QString::number(painted[0])));
  for (int view = 1; view < 3; ++view) {
    QVERIFY2(painted[static_cast<std::size_t>(view)] > 0 &&
                 painted[static_cast<std::size_t>(view)] < visibleArea(view) / 10,
             qPrintable(QStringLiteral("view %1: %2 of %3").arg(view).arg(painted[view]).arg(visibleArea(view))));
  }
}

QTEST_MAIN(ViewRepaintsTest)
#include "ViewRepaints_qtest.moc"
