#include "views/PanoViews.h"
#include "tests/support/SurveyFixtures.h"

#include <QPainter>
#include <QScrollBar>
#include <QtTest>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/Projection.h"
#include "platform/PaintBox.h"
#include "platform/ScrollBox.h"
#include "views/PanoMapping.h"

Q_DECLARE_METATYPE(TInputMode)

namespace {

// Paint box offsets in their scroll boxes: the station view has a blank strip at its left end, the first
// columns of survey view 2 are out of reach.
constexpr int kOffsetX[3] = {8, 0, -24};

// Azimuth and elevation whose unrounded pixel is the given fractional column and row; a quarter pixel keeps
// the centring away from rounding ties.
Extended AzimuthAt(Extended column) {
  const Extended t = column * DegreesPerPixel;
  return t > 180 ? t - 180 : t + 180;
}

Extended ElevationAt(Extended row) {
  return 90 - row * DegreesPerPixel;
}

// Flat alignment: P1 at azimuth 90 and P2 at 360, 10 m away, seeing the station at 270 and 180.
void AlignFlat(TSurvey& survey) {
  survey.Alignment = FlatAlignment();
}

// Three views as the main window lays them out in a client area of 1272 x 949, with paint and magnifier
// boxes that record each paint and the cursor pixel at that moment.
class TViews {
public:
  struct TPaint {
    QString Box;
    QPoint CursorPixel;
    bool operator==(const TPaint&) const = default;
  };

  TViews() {
    Window.resize(1272, 949);
    const QRect boxes[3] = {{8, 144, 836, 796}, {850, 143, 421, 394}, {850, 543, 421, 398}};
    for (int view = 0; view < 3; ++view) {
      auto* scrollBox = new platform::TScrollBox(&Window);
      scrollBox->setGeometry(boxes[view]);
      auto* paintBox = new platform::TPaintBox;
      paintBox->resize(PanoWidth, PanoHeight);
      scrollBox->PlaceControl(paintBox, kOffsetX[view], 0);
      auto* magnifier = new platform::TPaintBox(&Window);
      magnifier->setGeometry(249 + 136 * view, 9, 127, 127);
      Record(paintBox, QStringLiteral("view %1").arg(view));
      Record(magnifier, QStringLiteral("magnifier %1").arg(view));
      ScrollBoxes[view] = scrollBox;
      Controls[view] = TViewControls{scrollBox, paintBox, magnifier};
    }
    Window.show();
    if (!QTest::qWaitForWindowExposed(&Window)) qFatal("window not exposed");
    Settle();
  }

  // Runs the deferred paints and forgets every paint so far.
  void Settle() {
    QCoreApplication::processEvents();
    Paints.clear();
  }

  // Paints requested for later, with the cursor pixel each saw.
  std::vector<TPaint> DeferredPaints() {
    Paints.clear();
    QCoreApplication::processEvents();
    return Paints;
  }

  QScrollBar* Horz(int view) const { return ScrollBoxes[view]->HorzScrollBar(); }
  QScrollBar* Vert(int view) const { return ScrollBoxes[view]->VertScrollBar(); }
  QPoint Scroll(int view) const { return QPoint(Horz(view)->value(), Vert(view)->value()); }
  void SetScroll(int view, QPoint position) {
    Horz(view)->setValue(position.x());
    Vert(view)->setValue(position.y());
  }
  // Both scroll positions of a view set in one step, as the main window sets them.
  void ScrollTogether() {
    Context.ScrollTo = [this](int view, int x, int y) { ScrollBoxes[view]->ScrollTo(x, y); };
  }
  QSize Client(int view) const { return QSize(ScrollBoxes[view]->ClientWidth(), ScrollBoxes[view]->ClientHeight()); }
  // Where a pano pixel of a view shows in its scroll box's client area.
  QPoint Shown(int view, QPoint pixel) const {
    return Controls[view].PaintBox->mapTo(ScrollBoxes[view]->viewport(), pixel);
  }

  void Move(int view, int x, int y, Qt::KeyboardModifiers shift = Qt::NoModifier,
            Qt::MouseButtons buttons = Qt::NoButton) {
    PanoMouseMove(Context, view, shift, buttons, x, y);
  }

  QWidget Window;
  std::array<platform::TScrollBox*, 3> ScrollBoxes{};
  std::array<TViewControls, 3> Controls{};
  TSurvey Survey;
  QPoint CursorPixel{0, 0};
  QPoint DragAnchor{0, 0};
  std::string Label = "LblCp";
  char Separator = ',';
  std::vector<TPaint> Paints;
  TViewContext Context{Survey,      Controls,
                       CursorPixel, DragAnchor,
                       [this](const std::string& text) { Label = text; },
                       [this] { return Separator; },
                       {}, {}, {}, {}, {}};

private:
  void Record(platform::TPaintBox* box, const QString& name) {
    box->OnPaint = [this, name](QPainter& canvas, const QRegion& dirty) {
      Paints.push_back({name, CursorPixel});
      canvas.fillRect(dirty.boundingRect(), Qt::darkGray);
    };
  }
};

using TPaints = std::vector<TViews::TPaint>;

QString Describe(const TPaints& paints) {
  QStringList parts;
  for (const TViews::TPaint& paint : paints)
    parts << QStringLiteral("%1 at (%2, %3)").arg(paint.Box).arg(paint.CursorPixel.x()).arg(paint.CursorPixel.y());
  return parts.join(QStringLiteral("; "));
}

#define COMPARE_PAINTS(actual, expected) QCOMPARE(Describe(actual), Describe(expected))

// The scroll position centring a fractional pixel in a client size, within the bar's range.
int Centred(Extended pixel, int client, const QScrollBar* bar) {
  const int position = static_cast<int>(std::nearbyint(pixel - client / 2.0L));
  return std::clamp(position, 0, bar->maximum());
}

}  // namespace

class PanoViewsTest : public QObject {
  Q_OBJECT

private slots:
  void centerPanos_data();
  void centerPanos();
  void centerPanosRepaintsEachViewThenItsMagnifier();
  void centerPanosRangeErrorKeepsEarlierViews_data();
  void centerPanosRangeErrorKeepsEarlierViews();
  void stationMoveLabel_data();
  void stationMoveLabel();
  void moveRepaints_data();
  void moveRepaints();
  void surveyMoveInPointEntryOverwritesOnlyItsAngles();
  void shiftKeepsOnlyTheLabel();
  void failedProjectionEndsTheMove();
  void dragStep_data();
  void dragStep();
  void dragStopsAtTheEnds();
  void mouseDown_data();
  void mouseDown();
  void dragOverflowRaises();
};

void PanoViewsTest::centerPanos_data() {
  QTest::addColumn<QPointF>("pixel");  // the cursor's unrounded pixel in every view
  QTest::addColumn<bool>("includeStation");
  QTest::addColumn<int>("where");  // 0 centred, -1 scrolled to the start, 1 to the end
  QTest::newRow("mid-picture") << QPointF(4000.25, 1500.25) << true << 0;
  QTest::newRow("near the left and top") << QPointF(100.25, 50.25) << true << -1;
  QTest::newRow("near the right and bottom") << QPointF(8150.25, 3050.25) << true << 1;
  QTest::newRow("mid-picture, station stays") << QPointF(4000.25, 1500.25) << false << 0;
  QTest::newRow("station pixel off its visible part") << QPointF(8000.25, 3000.25) << false << 1;
}

void PanoViewsTest::centerPanos() {
  QFETCH(QPointF, pixel);
  QFETCH(bool, includeStation);
  QFETCH(int, where);
  TViews views;
  const QPoint stationBefore(1234, 567);
  views.SetScroll(0, stationBefore);
  TCursorPoint& c = views.Survey.FCursor;
  c.P0a = c.P1a = c.P2a = AzimuthAt(pixel.x());
  c.P0e = c.P1e = c.P2e = ElevationAt(pixel.y());

  CenterPanos(views.Context, includeStation);

  const QPoint rounded = pixel.toPoint();
  QCOMPARE(views.CursorPixel, rounded);
  for (int view = 0; view < 3; ++view) {
    const QSize client = views.Client(view);
    if (view == 0 && !includeStation) {
      QCOMPARE(views.Scroll(0), stationBefore);
      continue;
    }
    QCOMPARE(views.Horz(view)->value(), Centred(pixel.x(), client.width(), views.Horz(view)));
    QCOMPARE(views.Vert(view)->value(), Centred(pixel.y(), client.height(), views.Vert(view)));
    // The scroll range ends at the paint box's right edge, wherever the box sits.
    QCOMPARE(views.Horz(view)->maximum(), PanoWidth + kOffsetX[view] - client.width());
    QCOMPARE(views.Vert(view)->maximum(), PanoHeight - client.height());
    switch (where) {
      case 0:
        // The cursor stands at half the client size plus the paint box's offset.
        QCOMPARE(views.Shown(view, rounded), QPoint(client.width() / 2 + kOffsetX[view], client.height() / 2));
        break;
      case -1: QCOMPARE(views.Scroll(view), QPoint(0, 0)); break;
      default:
        QCOMPARE(views.Scroll(view), QPoint(views.Horz(view)->maximum(), views.Vert(view)->maximum()));
        break;
    }
  }
}

// Each view is repainted and then its magnifier, at once, while the cursor pixel holds that view's pixel.
void PanoViewsTest::centerPanosRepaintsEachViewThenItsMagnifier() {
  for (bool includeStation : {true, false}) {
    TViews views;
    TCursorPoint& c = views.Survey.FCursor;
    c.P0a = AzimuthAt(4000.25);
    c.P0e = ElevationAt(1500.25);
    c.P1a = AzimuthAt(3000.25);
    c.P1e = ElevationAt(1000.25);
    c.P2a = AzimuthAt(5000.25);
    c.P2e = ElevationAt(2000.25);
    CenterPanos(views.Context, includeStation);
    const TPaints expected = {{"view 0", {4000, 1500}}, {"magnifier 0", {4000, 1500}},
                              {"view 1", {3000, 1000}}, {"magnifier 1", {3000, 1000}},
                              {"view 2", {5000, 2000}}, {"magnifier 2", {5000, 2000}}};
    COMPARE_PAINTS(views.Paints, expected);
    QCOMPARE(views.CursorPixel, QPoint(5000, 2000));
    COMPARE_PAINTS(views.DeferredPaints(), TPaints{});
  }
}

void PanoViewsTest::centerPanosRangeErrorKeepsEarlierViews_data() {
  QTest::addColumn<bool>("together");
  QTest::newRow("one scroll position at a time") << false;
  QTest::newRow("both scroll positions at once") << true;
}

void PanoViewsTest::centerPanosRangeErrorKeepsEarlierViews() {
  QFETCH(bool, together);
  {
    // A column beyond 32 bits in survey view 2: the views before it are centred, it keeps its place.
    TViews views;
    if (together) views.ScrollTogether();
    views.SetScroll(2, QPoint(77, 88));
    views.Settle();
    TCursorPoint& c = views.Survey.FCursor;
    c.P0a = c.P1a = AzimuthAt(4000.25);
    c.P0e = c.P1e = ElevationAt(1500.25);
    c.P2a = 1e9L;
    c.P2e = 0;
    QVERIFY_THROWS_EXCEPTION(ERangeError, CenterPanos(views.Context, true));
    QCOMPARE(views.Horz(1)->value(), Centred(4000.25, views.Client(1).width(), views.Horz(1)));
    QCOMPARE(views.CursorPixel, QPoint(4000, 1500));
    QCOMPARE(views.Scroll(2), QPoint(77, 88));
    QCOMPARE(views.Paints.size(), std::size_t{4});
  }
  {
    // A row beyond 32 bits in survey view 1: its column and horizontal position are set before the row fails.
    TViews views;
    if (together) views.ScrollTogether();
    views.SetScroll(1, QPoint(77, 88));
    views.SetScroll(2, QPoint(55, 66));
    views.Settle();
    TCursorPoint& c = views.Survey.FCursor;
    c.P0a = c.P2a = AzimuthAt(4000.25);
    c.P0e = c.P2e = ElevationAt(1500.25);
    c.P1a = AzimuthAt(3000.25);
    c.P1e = -1e12L;
    QVERIFY_THROWS_EXCEPTION(ERangeError, CenterPanos(views.Context, true));
    QCOMPARE(views.CursorPixel, QPoint(3000, 1500));
    QCOMPARE(views.Scroll(1), QPoint(Centred(3000.25, views.Client(1).width(), views.Horz(1)), 88));
    QCOMPARE(views.Scroll(2), QPoint(55, 66));
  }
}

void PanoViewsTest::stationMoveLabel_data() {
  QTest::addColumn<QPoint>("mouse");
  QTest::addColumn<char>("separator");
  QTest::addColumn<double>("azimuth");
  QTest::addColumn<double>("elevation");
  QTest::addColumn<QString>("label");
  QTest::newRow("origin, comma") << QPoint(0, 0) << ',' << 180.0 << 90.0 << QStringLiteral("180,00° 90,00° Entf.:5,00");
  QTest::newRow("origin, point") << QPoint(0, 0) << '.' << 180.0 << 90.0 << QStringLiteral("180.00° 90.00° Entf.:5.00");
  QTest::newRow("middle column gives 360") << QPoint(4080, 2040) << ',' << 360.0 << 0.0
                                           << QStringLiteral("360,00° 0,00° Entf.:5,00");
  QTest::newRow("bottom row") << QPoint(6120, 3060) << ',' << 90.0 << -45.0 << QStringLiteral("90,00° -45,00° Entf.:5,00");
}

void PanoViewsTest::stationMoveLabel() {
  QFETCH(QPoint, mouse);
  QFETCH(char, separator);
  QFETCH(double, azimuth);
  QFETCH(double, elevation);
  QFETCH(QString, label);
  TViews views;
  views.Separator = separator;
  views.Move(0, mouse.x(), mouse.y());
  QCOMPARE(static_cast<double>(views.Survey.FCursor.P0a), azimuth);
  QVERIFY(std::fabs(views.Survey.FCursor.P0e - elevation) < 1e-15L);
  QCOMPARE(QString::fromStdString(views.Label), label);
  QCOMPARE(views.CursorPixel, mouse);
}

void PanoViewsTest::moveRepaints_data() {
  QTest::addColumn<TInputMode>("mode");
  QTest::addColumn<int>("view");
  QTest::addColumn<QStringList>("atOnce");
  const QStringList none;
  const QStringList all = {"view 0", "magnifier 0", "view 1", "magnifier 1", "view 2", "magnifier 2"};
  QTest::newRow("station, idle") << imIdle << 0 << none;
  QTest::newRow("station, point entry") << imPoint << 0 << all;
  QTest::newRow("station, imP0zuP1") << imP0zuP1 << 0 << QStringList{"view 0", "magnifier 0"};
  QTest::newRow("station, imP0zuP2") << imP0zuP2 << 0 << QStringList{"view 0", "magnifier 0"};
  QTest::newRow("station, imP1zuP0") << imP1zuP0 << 0 << none;
  QTest::newRow("survey 1, point entry") << imPoint << 1 << none;
  QTest::newRow("survey 1, imP1zuP0") << imP1zuP0 << 1 << QStringList{"view 1", "magnifier 1"};
  QTest::newRow("survey 1, imP2zuP0") << imP2zuP0 << 1 << none;
  QTest::newRow("survey 1, imP0zuP1") << imP0zuP1 << 1 << none;
  QTest::newRow("survey 2, point entry") << imPoint << 2 << none;
  QTest::newRow("survey 2, imP2zuP0") << imP2zuP0 << 2 << QStringList{"view 2", "magnifier 2"};
  QTest::newRow("survey 2, imP1zuP0") << imP1zuP0 << 2 << none;
}

// What a move repaints at once by input mode, and that every move then repaints its view's magnifier later,
// around the pointer.
void PanoViewsTest::moveRepaints() {
  QFETCH(TInputMode, mode);
  QFETCH(int, view);
  QFETCH(QStringList, atOnce);
  TViews views;
  AlignFlat(views.Survey);
  views.Survey.FMode = mode;
  const QPoint mouse(3001, 1702);
  views.Move(view, mouse.x(), mouse.y());
  QStringList painted;
  for (const TViews::TPaint& paint : views.Paints) painted << paint.Box;
  QCOMPARE(painted, atOnce);
  COMPARE_PAINTS(views.DeferredPaints(), (TPaints{{QStringLiteral("magnifier %1").arg(view), mouse}}));
}

// In point entry a move over a survey view replaces that view's computed angles with the pointed direction and
// leaves everything else, the view's scroll position included.
void PanoViewsTest::surveyMoveInPointEntryOverwritesOnlyItsAngles() {
  TViews views;
  AlignFlat(views.Survey);
  views.Survey.FMode = imPoint;
  views.Move(0, 5000, 2100);
  views.Settle();
  const TSurvey before = views.Survey;
  const QPoint scroll[3] = {views.Scroll(0), views.Scroll(1), views.Scroll(2)};

  views.Move(1, 100, 200);
  const TCursorPoint& c = views.Survey.FCursor;
  QCOMPARE(c.P1a, PixelXToAzimuth(100));
  QCOMPARE(c.P1e, PixelYToElevation(200));
  QCOMPARE(c.P0a, before.FCursor.P0a);
  QCOMPARE(c.P0e, before.FCursor.P0e);
  QCOMPARE(c.P2a, before.FCursor.P2a);
  QCOMPARE(c.P2e, before.FCursor.P2e);
  QCOMPARE(views.Survey.FAzDiff1, before.FAzDiff1);
  for (int view = 0; view < 3; ++view) QCOMPARE(views.Scroll(view), scroll[view]);
  QCOMPARE(QString::fromStdString(views.Label), QStringLiteral("184,41° 81,18°"));

  // The next station move computes them anew.
  views.Move(0, 5000, 2100);
  QCOMPARE(c.P1a, before.FCursor.P1a);
  QCOMPARE(c.P1e, before.FCursor.P1e);
}

// Shift leaves the label alone; angles, views, cursor pixel and magnifier follow the pointer as without it.
void PanoViewsTest::shiftKeepsOnlyTheLabel() {
  const struct {
    int View;
    QPoint Mouse;
  } moves[] = {{0, {5000, 2100}}, {1, {700, 900}}, {2, {7000, 1200}}, {0, {5200, 1900}}};
  TViews plain;
  TViews shifted;
  for (TViews* views : {&plain, &shifted}) {
    AlignFlat(views->Survey);
    views->Survey.FMode = imPoint;
  }
  for (const auto& move : moves) {
    plain.Settle();
    shifted.Settle();
    shifted.Label = "before";
    plain.Move(move.View, move.Mouse.x(), move.Mouse.y());
    shifted.Move(move.View, move.Mouse.x(), move.Mouse.y(), Qt::ShiftModifier);
    QCOMPARE(QString::fromStdString(shifted.Label), QStringLiteral("before"));
    QVERIFY(plain.Label != "before");
    COMPARE_PAINTS(shifted.Paints, plain.Paints);
    plain.Paints.clear();
    shifted.Paints.clear();
    QCoreApplication::processEvents();
    QCOMPARE(shifted.Paints.size(), std::size_t{1});
    COMPARE_PAINTS(shifted.Paints, plain.Paints);
    const TCursorPoint& a = shifted.Survey.FCursor;
    const TCursorPoint& b = plain.Survey.FCursor;
    QVERIFY(a.P0a == b.P0a && a.P0e == b.P0e && a.P0m == b.P0m && a.P1a == b.P1a && a.P1e == b.P1e &&
            a.P2a == b.P2a && a.P2e == b.P2e);
    QCOMPARE(shifted.CursorPixel, move.Mouse);
    for (int view = 0; view < 3; ++view) QCOMPARE(shifted.Scroll(view), plain.Scroll(view));
  }
}

// A projection that cannot be solved ends the move after the station angles and the label: no recentring, no
// drag step, no magnifier.
void PanoViewsTest::failedProjectionEndsTheMove() {
  TViews views;
  views.Survey.FMode = imPoint;  // not aligned: every distance is 0
  views.SetScroll(1, QPoint(300, 200));
  views.SetScroll(0, QPoint(1000, 500));
  views.Settle();
  QVERIFY_THROWS_EXCEPTION(EPanolotError,
                           views.Move(0, 4081, 2040, Qt::NoModifier, Qt::LeftButton));
  QCOMPARE(views.Survey.FCursor.P0a, PixelXToAzimuth(4081));
  QCOMPARE(QString::fromStdString(views.Label), QStringLiteral("0,04° 0,00° Entf.:5,00"));
  QCOMPARE(views.Scroll(0), QPoint(1000, 500));
  QCOMPARE(views.Scroll(1), QPoint(300, 200));
  QCOMPARE(views.CursorPixel, QPoint(0, 0));
  COMPARE_PAINTS(views.DeferredPaints(), TPaints{});
}

void PanoViewsTest::dragStep_data() {
  QTest::addColumn<int>("view");
  QTest::addColumn<int>("delta");  // pointer step, the same across and down
  QTest::addColumn<int>("scrolled");
  QTest::newRow("station 1") << 0 << 1 << 1;
  QTest::newRow("station 3") << 0 << 3 << 2;
  QTest::newRow("station 13") << 0 << 13 << 10;
  QTest::newRow("station -13") << 0 << -13 << -10;
  QTest::newRow("survey 1: 1") << 1 << 1 << 1;
  QTest::newRow("survey 1: 4, 2.5 to even") << 1 << 4 << 2;
  QTest::newRow("survey 1: 12, 7.5 to even") << 1 << 12 << 8;
  QTest::newRow("survey 2: -4") << 2 << -4 << -2;
  QTest::newRow("survey 2: 12") << 2 << 12 << 8;
  QTest::newRow("survey 2: 0") << 2 << 0 << 0;
}

// A move with the left button held scrolls by the pointer's step since the anchor over the view's divisor,
// rounded on its own (an odd start position does not change a tie), and moves the anchor.
void PanoViewsTest::dragStep() {
  QFETCH(int, view);
  QFETCH(int, delta);
  QFETCH(int, scrolled);
  TViews views;
  const QPoint start(1001, 301);
  views.SetScroll(view, start);
  const QPoint anchor(2000, 1000);
  PanoMouseDown(views.Context, Qt::LeftButton, anchor.x(), anchor.y());
  const QPoint mouse = anchor + QPoint(delta, delta);
  views.Move(view, mouse.x(), mouse.y(), Qt::NoModifier, Qt::LeftButton);
  QCOMPARE(views.Scroll(view), start + QPoint(scrolled, scrolled));
  QCOMPARE(views.DragAnchor, mouse);
  // Without the button nothing scrolls.
  views.Move(view, mouse.x() + 50, mouse.y() + 50, Qt::NoModifier, Qt::RightButton);
  QCOMPARE(views.Scroll(view), start + QPoint(scrolled, scrolled));
  QCOMPARE(views.DragAnchor, mouse);
}

void PanoViewsTest::dragStopsAtTheEnds() {
  for (int view = 0; view < 3; ++view) {
    TViews views;
    const QPoint end(views.Horz(view)->maximum(), views.Vert(view)->maximum());
    views.SetScroll(view, end - QPoint(1, 1));
    PanoMouseDown(views.Context, Qt::LeftButton, 100, 100);
    views.Move(view, 300, 300, Qt::NoModifier, Qt::LeftButton);
    QCOMPARE(views.Scroll(view), end);
    QCOMPARE(views.DragAnchor, QPoint(300, 300));
    views.Move(view, -20000, -20000, Qt::NoModifier, Qt::LeftButton);
    QCOMPARE(views.Scroll(view), QPoint(0, 0));
    QCOMPARE(views.DragAnchor, QPoint(-20000, -20000));
  }
}

void PanoViewsTest::mouseDown_data() {
  QTest::addColumn<int>("button");
  QTest::addColumn<QPoint>("anchor");
  QTest::newRow("left sets the anchor") << int{Qt::LeftButton} << QPoint(120, 340);
  QTest::newRow("right does not") << int{Qt::RightButton} << QPoint(7, 8);
  QTest::newRow("middle does not") << int{Qt::MiddleButton} << QPoint(7, 8);
}

void PanoViewsTest::mouseDown() {
  QFETCH(int, button);
  QFETCH(QPoint, anchor);
  TViews views;
  views.DragAnchor = QPoint(7, 8);
  PanoMouseDown(views.Context, static_cast<Qt::MouseButton>(button), 120, 340);
  QCOMPARE(views.DragAnchor, anchor);
  COMPARE_PAINTS(views.Paints, TPaints{});
}

// A pointer step that does not fit in 32 bits ends the move: angles and label are set, nothing scrolls and
// the magnifier stays.
void PanoViewsTest::dragOverflowRaises() {
  TViews views;
  views.SetScroll(1, QPoint(500, 500));
  views.Settle();
  PanoMouseDown(views.Context, Qt::LeftButton, std::numeric_limits<int>::min() + 5, 0);
  QVERIFY_THROWS_EXCEPTION(EIntOverflow, views.Move(1, 100, 100, Qt::NoModifier, Qt::LeftButton));
  QCOMPARE(views.Survey.FCursor.P1a, PixelXToAzimuth(100));
  QCOMPARE(views.Scroll(1), QPoint(500, 500));
  QCOMPARE(views.DragAnchor, QPoint(std::numeric_limits<int>::min() + 5, 0));
  QCOMPARE(views.CursorPixel, QPoint(0, 0));
  COMPARE_PAINTS(views.DeferredPaints(), TPaints{});
}

QTEST_MAIN(PanoViewsTest)
#include "PanoViews_qtest.moc"
