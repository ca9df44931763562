#include "views/PanoPainter.h"

#include <QPaintEngine>
#include <QtTest>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/Errors.h"
#include "views/PanoMapping.h"

Q_DECLARE_METATYPE(TInputMode)

namespace {

const QColor kPictureColour(10, 20, 30);
// Painted first into every test image, so that a pixel the paint leaves alone stands out.
const QColor kUntouched(255, 0, 255);

QImage Picture(int width, int height, const QColor& colour) {
  QImage picture(width, height, QImage::Format_RGB32);
  picture.fill(colour);
  return picture;
}

// A point whose pixel is (x, y) in all three views.
TPanoPoint PointAt(int x, int y) {
  const double a = static_cast<double>(PixelXToAzimuth(x));
  const double e = static_cast<double>(PixelYToElevation(y));
  return TPanoPoint{a, e, 10, a, e, a, e};
}

void SetCursorPixel(TSurvey& survey, int x, int y) {
  const Extended a = PixelXToAzimuth(x);
  const Extended e = PixelYToElevation(y);
  survey.FCursor.P0a = survey.FCursor.P1a = survey.FCursor.P2a = a;
  survey.FCursor.P0e = survey.FCursor.P1e = survey.FCursor.P2e = e;
}

// The part area of a view as its paint draws it; pano pixel (x, y) lands on image pixel
// (x - area.left(), y - area.top()).
QImage Render(const TSurvey& survey, TMarkerIndex& markers, int view, const QRect& area,
              const QImage& picture = QImage(), QImage::Format format = QImage::Format_RGB32, const QRect& clip = QRect()) {
  QImage image(area.size(), format);
  image.fill(kUntouched);
  QPainter painter(&image);
  painter.translate(-area.topLeft());
  if (!clip.isNull()) painter.setClipRect(clip);
  PaintPanoView(painter, picture, survey, markers, view, area);
  return image;
}

QImage Render(const TSurvey& survey, int view, const QRect& area, const QImage& picture = QImage()) {
  TMarkerIndex markers;
  return Render(survey, markers, view, area, picture);
}

QColor At(const QImage& image, const QRect& area, int x, int y) {
  return image.pixelColor(x - area.left(), y - area.top());
}

// What a view shows where nothing is drawn on it: the picture, or the background beyond it.
QImage Bare(const QRect& area, const QImage& picture = QImage()) {
  QImage image(area.size(), QImage::Format_RGB32);
  image.fill(kViewBackground);
  QPainter painter(&image);
  painter.drawImage(-area.topLeft(), picture);
  return image;
}

void Fill(QImage& image, const QRect& area, const QRect& rect, const QColor& colour) {
  QPainter painter(&image);
  painter.fillRect(rect.translated(-area.topLeft()), colour);
}

// Empty when both images agree, else where they first differ.
QString Difference(const QImage& actual, const QImage& expected) {
  if (actual.size() != expected.size()) return QStringLiteral("sizes differ");
  for (int y = 0; y < actual.height(); ++y) {
    for (int x = 0; x < actual.width(); ++x) {
      if (actual.pixel(x, y) != expected.pixel(x, y)) {
        return QStringLiteral("pixel (%1, %2) is %3, expected %4")
            .arg(x)
            .arg(y)
            .arg(actual.pixelColor(x, y).name(), expected.pixelColor(x, y).name());
      }
    }
  }
  return QString();
}

#define COMPARE_IMAGES(actual, expected) QCOMPARE(Difference((actual), (expected)), QString())

// The magnifier enlarges 64 pixels to 127: each source pixel once or twice, in order.
constexpr int kMagnifierSize = 127;

QImage Magnify(const TSurvey& survey, TMarkerIndex& markers, int view, QPoint cursorPixel,
               const QImage& picture, QImage::Format format = QImage::Format_RGB32) {
  QImage image(kMagnifierSize, kMagnifierSize, format);
  image.fill(kUntouched);
  QPainter painter(&image);
  PaintMagnifier(painter, image.size(), picture, survey, markers, view, cursorPixel);
  return image.convertToFormat(QImage::Format_RGB32);
}

// Points spread over a block of the picture, with some just outside any small area inside it.
std::vector<TPanoPoint> ScatteredPoints(int count, const QRect& block, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> column(block.left(), block.right());
  std::uniform_int_distribution<int> row(block.top(), block.bottom());
  std::vector<TPanoPoint> points;
  for (int i = 0; i < count; ++i) points.push_back(PointAt(column(random), row(random)));
  return points;
}

// The points drawn in batches small enough to bypass the index, each with the whole view as its area, in list
// order.
QImage RenderInBatches(const TSurvey& survey, int view, const QRect& area, const QImage& picture) {
  constexpr std::size_t kBatch = 500;
  QImage image = Bare(area, picture);
  QPainter painter(&image);
  painter.translate(-area.topLeft());
  const QRect wholeView(-100, -100, PanoWidth + 200, PanoHeight + 200);
  for (std::size_t first = 0; first < survey.FPoints.size(); first += kBatch) {
    TSurvey batch = survey;
    const std::size_t end = std::min(survey.FPoints.size(), first + kBatch);
    batch.FPoints.assign(survey.FPoints.begin() + static_cast<std::ptrdiff_t>(first),
                         survey.FPoints.begin() + static_cast<std::ptrdiff_t>(end));
    batch.FSelected = survey.FSelected - static_cast<std::int32_t>(first);
    TMarkerIndex markers;
    DrawViewMarks(painter, batch, markers, view, wholeView);
  }
  return image;
}

}  // namespace

class PanoPainterTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase();
  void bareView_data();
  void bareView();
  void stationCircle();
  void marks_data();
  void marks();
  void aimingLine_data();
  void aimingLine();
  void selection_data();
  void selection();
  void cursorDrawnOverMarkers();
  void negativeFoldedAzimuthSkipsOnlyThatView();
  void rangeErrorStopsAtTheFailingPoint_data();
  void rangeErrorStopsAtTheFailingPoint();
  void magnifierSquareBeyond32BitsRaises();
  void magnifierReplicatesPixels();
  void magnifier_data();
  void magnifier();
  void indexMatchesSmallBatches_data();
  void indexMatchesSmallBatches();
  void indexFollowsChangedPoints();
  void directPixelsAndPainterAgree_data();
  void directPixelsAndPainterAgree();
  void widgetRepaintStaysInItsRegion_data();
  void widgetRepaintStaysInItsRegion();

private:
  // Source column (and row) that each magnifier pixel shows, found by magnifying a picture of unique colours.
  std::vector<int> Replication;
};

void PanoPainterTest::initTestCase() {
  QImage picture(256, 256, QImage::Format_RGB32);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) picture.setPixel(x, y, qRgb(x, y, 77));
  TSurvey survey;
  TMarkerIndex markers;
  const QPoint cursor(100, 120);
  const QImage magnified = Magnify(survey, markers, 0, cursor, picture);
  for (int i = 0; i < kMagnifierSize; ++i) Replication.push_back(qRed(magnified.pixel(i, 63)) - (cursor.x() - 32));
}

void PanoPainterTest::bareView_data() {
  QTest::addColumn<QImage>("picture");
  QTest::addColumn<QRect>("area");
  QTest::newRow("no picture") << QImage() << QRect(4000, 1000, 40, 30);
  QTest::newRow("picture smaller than the area") << Picture(20, 10, kPictureColour) << QRect(-5, -5, 40, 30);
  QTest::newRow("area beyond the picture") << Picture(20, 10, kPictureColour) << QRect(100, 100, 40, 30);
  QTest::newRow("area inside the picture") << Picture(200, 100, kPictureColour) << QRect(30, 40, 50, 20);
}

// Without points or cursor drawing a view shows the picture unscaled at (0, 0) and the background beyond it.
void PanoPainterTest::bareView() {
  QFETCH(QImage, picture);
  QFETCH(QRect, area);
  TSurvey survey;
  for (int view = 0; view < 3; ++view) COMPARE_IMAGES(Render(survey, view, area, picture), Bare(area, picture));
}

void PanoPainterTest::stationCircle() {
  // An outline 7 pixels across, centred on the point's pixel; the ring around it stays the picture.
  const char* const circle[] = {
      ".........",  //
      "...###...",  //
      "..#...#..",  //
      ".#.....#.",  //
      ".#.....#.",  //
      ".#.....#.",  //
      "..#...#..",  //
      "...###...",  //
      ".........",
  };
  const QImage picture = Picture(100, 100, kPictureColour);
  TSurvey survey;
  survey.FPoints = {PointAt(50, 40)};
  for (const auto& [selected, colour] : {std::pair{1, kMarkAqua}, std::pair{0, kMarkRed}}) {
    survey.FSelected = selected;
    const QRect area(46, 36, 9, 9);
    const QImage image = Render(survey, 0, area, picture);
    QImage expected = Bare(area, picture);
    for (int row = 0; row < 9; ++row)
      for (int col = 0; col < 9; ++col)
        if (circle[row][col] == '#') expected.setPixelColor(col, row, colour);
    COMPARE_IMAGES(image, expected);
  }
}

void PanoPainterTest::marks_data() {
  QTest::addColumn<int>("view");
  QTest::addColumn<TInputMode>("mode");
  QTest::addColumn<bool>("withPoint");
  QTest::addColumn<QList<QRect>>("rects");  // relative to the pixel at (60, 50)
  QTest::addColumn<QColor>("colour");

  // A line from A to B covers A but not B; a 2-pixel pen covers c - 1 and c.
  const QList<QRect> surveyCross1 = {QRect(-5, 0, 10, 1), QRect(0, -15, 1, 30)};
  const QList<QRect> surveyCross2 = {QRect(-5, -1, 10, 2), QRect(-1, -15, 2, 30)};
  const QList<QRect> cursorCross = {QRect(-10, 0, 20, 1), QRect(0, -10, 1, 20)};
  const QList<QRect> nothing;

  QTest::newRow("survey 1 point cross") << 1 << imIdle << true << surveyCross1 << kMarkAqua;
  QTest::newRow("survey 2 point cross, 2-px pen") << 2 << imIdle << true << surveyCross2 << kMarkAqua;
  QTest::newRow("station cursor in imPoint") << 0 << imPoint << false << cursorCross << kMarkRed;
  QTest::newRow("station cursor in imP0zuP1") << 0 << imP0zuP1 << false << cursorCross << kMarkRed;
  QTest::newRow("station cursor in imP0zuP2") << 0 << imP0zuP2 << false << cursorCross << kMarkRed;
  QTest::newRow("survey 1 cursor in imP1zuP0") << 1 << imP1zuP0 << false << cursorCross << kMarkRed;
  QTest::newRow("survey 2 cursor in imP2zuP0, 1-px pen") << 2 << imP2zuP0 << false << cursorCross << kMarkRed;
  QTest::newRow("station idle") << 0 << imIdle << false << nothing << kMarkRed;
  QTest::newRow("station in imP1zuP0") << 0 << imP1zuP0 << false << nothing << kMarkRed;
  QTest::newRow("survey 1 idle") << 1 << imIdle << false << nothing << kMarkRed;
  QTest::newRow("survey 1 in imP2zuP0") << 1 << imP2zuP0 << false << nothing << kMarkRed;
  QTest::newRow("survey 1 in imP0zuP1") << 1 << imP0zuP1 << false << nothing << kMarkRed;
  QTest::newRow("survey 2 in imP1zuP0") << 2 << imP1zuP0 << false << nothing << kMarkRed;
}

void PanoPainterTest::marks() {
  QFETCH(int, view);
  QFETCH(TInputMode, mode);
  QFETCH(bool, withPoint);
  QFETCH(QList<QRect>, rects);
  QFETCH(QColor, colour);
  const QPoint pixel(60, 50);
  const QImage picture = Picture(200, 200, kPictureColour);
  TSurvey survey;
  survey.FMode = mode;
  survey.FSelected = 1;
  SetCursorPixel(survey, pixel.x(), pixel.y());
  if (withPoint) survey.FPoints = {PointAt(pixel.x(), pixel.y())};
  const QRect area(30, 20, 60, 60);
  QImage expected = Bare(area, picture);
  for (const QRect& rect : rects) Fill(expected, area, rect.translated(pixel), colour);
  COMPARE_IMAGES(Render(survey, view, area, picture), expected);
}

void PanoPainterTest::aimingLine_data() {
  QTest::addColumn<int>("view");
  QTest::addColumn<double>("azDiff1");
  QTest::addColumn<double>("azDiff2");
  QTest::addColumn<double>("elevation");
  QTest::addColumn<QColor>("colour");
  // The view's own azimuth difference decides; the other one is set to the opposite colour.
  QTest::newRow("9.99 grey") << 1 << 9.99 << 50.0 << 0.0 << kMarkGrey;
  QTest::newRow("10 red") << 1 << 10.0 << 5.0 << 0.0 << kMarkRed;
  QTest::newRow("170 red") << 1 << 170.0 << 5.0 << 0.0 << kMarkRed;
  QTest::newRow("170.01 grey") << 1 << 170.01 << 50.0 << 0.0 << kMarkGrey;
  QTest::newRow("-10 red") << 1 << -10.0 << 5.0 << 0.0 << kMarkRed;
  QTest::newRow("-9.99 grey") << 1 << -9.99 << 50.0 << 0.0 << kMarkGrey;
  QTest::newRow("-170.01 grey") << 1 << -170.01 << 50.0 << 0.0 << kMarkGrey;
  QTest::newRow("survey 2, 9.99 grey") << 2 << 50.0 << 9.99 << 0.0 << kMarkGrey;
  QTest::newRow("survey 2, 170 red") << 2 << 5.0 << 170.0 << 0.0 << kMarkRed;
  QTest::newRow("elevation below the view") << 1 << 90.0 << 0.0 << -80.0 << kMarkRed;
  QTest::newRow("elevation above the zenith") << 2 << 0.0 << 90.0 << 100.0 << kMarkRed;
  QTest::newRow("tick on the last row") << 1 << 90.0 << 0.0 << -44.97 << kMarkRed;
}

// In point entry a survey view draws a line over its whole height at the cursor's column, whatever the
// elevation, and a tick at the elevation.
void PanoPainterTest::aimingLine() {
  QFETCH(int, view);
  QFETCH(double, azDiff1);
  QFETCH(double, azDiff2);
  QFETCH(double, elevation);
  QFETCH(QColor, colour);
  const int x = 300;
  TSurvey survey;
  survey.FMode = imPoint;
  survey.FAzDiff1 = azDiff1;
  survey.FAzDiff2 = azDiff2;
  SetCursorPixel(survey, x, 0);
  survey.FCursor.P1e = survey.FCursor.P2e = elevation;
  const int y = ElevationToPixelY(elevation);
  const QRect area(x - 8, -5, 17, PanoHeight + 10);
  QImage expected = Bare(area);
  Fill(expected, area, QRect(x, 0, 1, PanoHeight), colour);
  Fill(expected, area, QRect(x - 5, y, 10, 1), colour);
  COMPARE_IMAGES(Render(survey, view, area), expected);
}

void PanoPainterTest::selection_data() {
  QTest::addColumn<int>("selected");
  QTest::addColumn<QColor>("first");   // point 0 alone at (40, 50)
  QTest::addColumn<QColor>("shared");  // points 1 and 2 both at (60, 50)
  QTest::newRow("first selected") << 0 << kMarkRed << kMarkAqua;
  // Drawn in list order: point 2, aqua, covers the selected point 1.
  QTest::newRow("covered point selected") << 1 << kMarkAqua << kMarkAqua;
  QTest::newRow("last selected") << 2 << kMarkAqua << kMarkRed;
  QTest::newRow("one past the end") << 3 << kMarkAqua << kMarkAqua;
  QTest::newRow("none") << -1 << kMarkAqua << kMarkAqua;
}

void PanoPainterTest::selection() {
  QFETCH(int, selected);
  QFETCH(QColor, first);
  QFETCH(QColor, shared);
  TSurvey survey;
  survey.FPoints = {PointAt(40, 50), PointAt(60, 50), PointAt(60, 50)};
  survey.FSelected = selected;
  const QRect area(20, 20, 60, 60);
  for (int view = 0; view < 3; ++view) {
    // A pixel of each marker: the top of the station circle, a pixel of the survey crosses' upright.
    const int dy = view == 0 ? -3 : -10;
    const QImage image = Render(survey, view, area);
    QCOMPARE(At(image, area, 40, 50 + dy), first);
    QCOMPARE(At(image, area, 60, 50 + dy), shared);
  }
}

void PanoPainterTest::cursorDrawnOverMarkers() {
  TSurvey survey;
  survey.FMode = imPoint;
  survey.FSelected = 5;
  survey.FAzDiff1 = survey.FAzDiff2 = 0;
  const QPoint c(60, 50);
  SetCursorPixel(survey, c.x(), c.y());
  survey.FPoints = {PointAt(c.x(), c.y())};
  const QRect area(20, 20, 60, 60);

  const QImage station = Render(survey, 0, area);
  QCOMPARE(At(station, area, c.x() - 3, c.y()), kMarkRed);       // circle under the cross
  QCOMPARE(At(station, area, c.x() - 1, c.y() - 3), kMarkAqua);  // circle beside it

  for (int view = 1; view < 3; ++view) {
    const QImage survey12 = Render(survey, view, area);
    QCOMPARE(At(survey12, area, c.x(), c.y() + 12), kMarkGrey);   // cross upright under the aiming line
    QCOMPARE(At(survey12, area, c.x() - 5, c.y()), kMarkGrey);    // cross arm under the tick
  }
  // The 2-pixel upright of survey view 2 shows beside the 1-pixel line.
  QCOMPARE(At(Render(survey, 2, area), area, c.x() - 1, c.y() + 12), kMarkAqua);
}

// A point whose azimuth in one view lies below -180 (folded azimuth negative) has no marker there, though its
// column would round to 0; its markers in the other views stay.
void PanoPainterTest::negativeFoldedAzimuthSkipsOnlyThatView() {
  const QRect area(-20, 30, 40, 40);
  for (int skipped = 0; skipped < 3; ++skipped) {
    TPanoPoint point = PointAt(0, 50);
    double* azimuths[3] = {&point.P0a, &point.P1a, &point.P2a};
    *azimuths[skipped] = -180.01;
    TSurvey survey;
    survey.FPoints = {point};
    for (int view = 0; view < 3; ++view) {
      const bool drawn = Difference(Render(survey, view, area), Bare(area)).isEmpty() == false;
      QVERIFY2(drawn == (view != skipped), qPrintable(QStringLiteral("skipped %1, view %2").arg(skipped).arg(view)));
    }
  }
  // Exactly -180 folds to 0 and is drawn; the cursor itself is drawn whatever its folded azimuth.
  TSurvey survey;
  survey.FPoints = {PointAt(0, 50)};
  survey.FPoints[0].P0a = -180;
  QVERIFY(!Difference(Render(survey, 0, area), Bare(area)).isEmpty());
  TSurvey cursorOnly;
  cursorOnly.FMode = imPoint;
  SetCursorPixel(cursorOnly, 0, 50);
  cursorOnly.FCursor.P0a = -180.01L;
  QCOMPARE(At(Render(cursorOnly, 0, area), area, 5, 50), kMarkRed);
}

void PanoPainterTest::rangeErrorStopsAtTheFailingPoint_data() {
  QTest::addColumn<int>("view");
  QTest::addColumn<double>("azimuth");
  QTest::addColumn<double>("elevation");
  QTest::addColumn<QString>("error");  // "range", "overflow" or none
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  auto rowAt = [](std::int32_t y) { return static_cast<double>(PixelYToElevation(y)); };
  QTest::newRow("station pixel beyond 32 bits") << 0 << 1e9 << 0.0 << "range";
  // The station circle's rectangle runs from 3 above its centre to 4 below it.
  QTest::newRow("station circle 3 above the least row") << 0 << 0.0 << rowAt(kMin + 3) << "";
  QTest::newRow("station circle beyond the least row") << 0 << 0.0 << rowAt(kMin + 2) << "overflow";
  QTest::newRow("station circle 4 below the greatest row") << 0 << 0.0 << rowAt(kMax - 4) << "";
  QTest::newRow("station circle beyond the greatest row") << 0 << 0.0 << rowAt(kMax - 3) << "overflow";
  QTest::newRow("survey cross beyond 32 bits") << 1 << 0.0 << rowAt(kMax - 10) << "overflow";
  QTest::newRow("survey 2 pixel beyond 32 bits") << 2 << 0.0 << -1e9 << "range";
}

// A point beyond 32 bits, however far from the painted area, ends the paint there: the picture and the markers
// of the points before it in list order are drawn, the later points and the cursor drawing are not. The
// magnifier shows the same and raises nothing of it.
void PanoPainterTest::rangeErrorStopsAtTheFailingPoint() {
  QFETCH(int, view);
  QFETCH(double, azimuth);
  QFETCH(double, elevation);
  QFETCH(QString, error);
  const QImage picture = Picture(40, 40, kPictureColour);
  const QRect area(0, 0, 30, 30);
  TSurvey survey;
  survey.FMode = imPoint;
  survey.FAzDiff1 = survey.FAzDiff2 = 45;
  SetCursorPixel(survey, 5, 5);
  const TPanoPoint bad{azimuth, elevation, 10, azimuth, elevation, azimuth, elevation};
  survey.FPoints = {PointAt(10, 10), bad, PointAt(20, 18)};
  survey.FSelected = 2;

  QString raised;
  QImage drawn(area.size(), QImage::Format_RGB32);
  drawn.fill(kUntouched);
  {
    QPainter painter(&drawn);
    try {
      TMarkerIndex markers;
      PaintPanoView(painter, picture, survey, markers, view, area);
    } catch (const ERangeError&) {
      raised = QStringLiteral("range");
    } catch (const EIntOverflow&) {
      raised = QStringLiteral("overflow");
    }
  }
  QCOMPARE(raised, error);

  TSurvey expected = survey;
  if (error.isEmpty()) {
    // The point is far outside the area: everything else is drawn as without it.
    expected.FPoints = {survey.FPoints[0], survey.FPoints[2]};
    expected.FSelected = 1;
  } else {
    expected.FPoints = {survey.FPoints[0]};
    expected.FMode = imIdle;
  }
  COMPARE_IMAGES(drawn, Render(expected, view, area, picture));

  TMarkerIndex markers;
  TMarkerIndex expectedMarkers;
  COMPARE_IMAGES(Magnify(survey, markers, view, QPoint(12, 12), picture),
                 Magnify(expected, expectedMarkers, view, QPoint(12, 12), picture));
}

void PanoPainterTest::magnifierSquareBeyond32BitsRaises() {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  TSurvey survey;
  TMarkerIndex markers;
  const QImage picture = Picture(40, 40, kPictureColour);
  QVERIFY_THROWS_EXCEPTION(EIntOverflow, Magnify(survey, markers, 0, QPoint(kMax - 31, 0), picture));
  QVERIFY_THROWS_EXCEPTION(EIntOverflow, Magnify(survey, markers, 1, QPoint(0, kMin + 31), picture));
  // The square's bounds themselves still fit.
  Magnify(survey, markers, 2, QPoint(kMax - 32, kMin + 32), picture);
}

void PanoPainterTest::magnifierReplicatesPixels() {
  // Every source pixel of the 64 x 64 square shows once or twice, in order, unblended.
  QCOMPARE(static_cast<int>(Replication.size()), kMagnifierSize);
  QCOMPARE(Replication.front(), 0);
  QCOMPARE(Replication.back(), 63);
  std::vector<int> shown(64, 0);
  for (int i = 0; i < kMagnifierSize; ++i) {
    QVERIFY(Replication[i] >= 0 && Replication[i] < 64);
    if (i > 0) QVERIFY(Replication[i] - Replication[i - 1] == 0 || Replication[i] - Replication[i - 1] == 1);
    ++shown[Replication[i]];
  }
  for (int count : shown) QVERIFY(count == 1 || count == 2);
  // The cursor pixel sits in the middle.
  QCOMPARE(Replication[kMagnifierSize / 2], 32);
}

void PanoPainterTest::magnifier_data() {
  QTest::addColumn<int>("view");
  QTest::addColumn<TInputMode>("mode");
  QTest::addColumn<QPoint>("cursorPixel");
  QTest::addColumn<QImage>("picture");
  QImage gradient(300, 200, QImage::Format_RGB32);
  for (int y = 0; y < gradient.height(); ++y)
    for (int x = 0; x < gradient.width(); ++x) gradient.setPixel(x, y, qRgb(x % 256, y, (x * 7 + y) % 256));
  QTest::newRow("station with marker and cross") << 0 << imPoint << QPoint(100, 120) << gradient;
  QTest::newRow("survey 1 with aiming line") << 1 << imPoint << QPoint(150, 60) << gradient;
  QTest::newRow("survey 2 with cross") << 2 << imP2zuP0 << QPoint(40, 150) << gradient;
  // Three quarters of the square lie outside the picture.
  QTest::newRow("cursor pixel at the origin") << 0 << imIdle << QPoint(0, 0) << gradient;
  QTest::newRow("beyond the picture's end") << 1 << imPoint << QPoint(290, 195) << gradient;
  QTest::newRow("no picture") << 2 << imPoint << QPoint(100, 100) << QImage();
}

// The magnifier shows the 64 x 64 square around the cursor pixel of the view as displayed, markers and cursor
// drawing included, and the background outside the picture.
void PanoPainterTest::magnifier() {
  QFETCH(int, view);
  QFETCH(TInputMode, mode);
  QFETCH(QPoint, cursorPixel);
  QFETCH(QImage, picture);
  TSurvey survey;
  survey.FMode = mode;
  survey.FAzDiff1 = survey.FAzDiff2 = 45;
  SetCursorPixel(survey, cursorPixel.x() + 3, cursorPixel.y() - 4);
  survey.FPoints = {PointAt(cursorPixel.x() - 10, cursorPixel.y() + 7), PointAt(cursorPixel.x() + 25, cursorPixel.y())};
  survey.FSelected = 1;
  TMarkerIndex markers;
  const QImage magnified = Magnify(survey, markers, view, cursorPixel, picture);
  const QRect source(cursorPixel - QPoint(32, 32), QSize(64, 64));
  const QImage view64 = Render(survey, view, source, picture);
  QImage expected(kMagnifierSize, kMagnifierSize, QImage::Format_RGB32);
  for (int j = 0; j < kMagnifierSize; ++j)
    for (int i = 0; i < kMagnifierSize; ++i) expected.setPixel(i, j, view64.pixel(Replication[i], Replication[j]));
  COMPARE_IMAGES(magnified, expected);
  // Written straight into 32-bit pixels above, drawn through the painter here.
  COMPARE_IMAGES(Magnify(survey, markers, view, cursorPixel, picture, QImage::Format_RGB888), expected);
}

void PanoPainterTest::indexMatchesSmallBatches_data() {
  QTest::addColumn<int>("view");
  QTest::addColumn<QRect>("area");
  // The areas' edges cut through markers whose centres lie outside them.
  for (int view = 0; view < 3; ++view) {
    QTest::addRow("view %d, inside the crowd", view) << view << QRect(1100, 1050, 60, 45);
    QTest::addRow("view %d, at the crowd's edge", view) << view << QRect(970, 980, 50, 40);
    QTest::addRow("view %d, whole crowd", view) << view << QRect(950, 950, 450, 350);
  }
}

// With more than 1024 points the markers come from the index; they must look as if drawn one by one.
void PanoPainterTest::indexMatchesSmallBatches() {
  QFETCH(int, view);
  QFETCH(QRect, area);
  const QImage picture = Picture(PanoWidth, PanoHeight, kPictureColour);
  TSurvey survey;
  survey.FPoints = ScatteredPoints(3000, QRect(1000, 1000, 400, 300), 7);
  survey.FSelected = 1234;
  TMarkerIndex markers;
  COMPARE_IMAGES(Render(survey, markers, view, area, picture), RenderInBatches(survey, view, area, picture));
}

void PanoPainterTest::indexFollowsChangedPoints() {
  const QImage picture = Picture(PanoWidth, PanoHeight, kPictureColour);
  const QRect area(1000, 1000, 100, 80);
  TSurvey survey;
  survey.FPoints = ScatteredPoints(2000, area.adjusted(-20, -20, 20, 20), 11);
  survey.FSelected = -1;
  TMarkerIndex markers;
  for (int view = 0; view < 3; ++view) Render(survey, markers, view, area, picture);

  // Moved in place: same storage, same length.
  const TPanoPoint* storage = survey.FPoints.data();
  for (TPanoPoint& point : survey.FPoints) {
    const int x = AzimuthToPixelX(point.P0a) + 9;
    const int y = ElevationToPixelY(point.P0e) - 4;
    point = PointAt(x, y);
  }
  QCOMPARE(survey.FPoints.data(), storage);
  markers.Invalidate();
  for (int view = 0; view < 3; ++view)
    COMPARE_IMAGES(Render(survey, markers, view, area, picture), RenderInBatches(survey, view, area, picture));

  // A point appended is noticed without invalidating.
  survey.FPoints.push_back(PointAt(1050, 1040));
  survey.FSelected = static_cast<std::int32_t>(survey.FPoints.size()) - 1;
  for (int view = 0; view < 3; ++view) {
    const QImage image = Render(survey, markers, view, area, picture);
    COMPARE_IMAGES(image, RenderInBatches(survey, view, area, picture));
    QCOMPARE(At(image, area, 1050, 1040 - (view == 0 ? 3 : 10)), kMarkRed);
  }
}

void PanoPainterTest::directPixelsAndPainterAgree_data() {
  QTest::addColumn<int>("view");
  QTest::addColumn<TInputMode>("mode");
  QTest::newRow("station, point entry") << 0 << imPoint;
  QTest::newRow("survey 1, point entry") << 1 << imPoint;
  QTest::newRow("survey 2, point entry") << 2 << imPoint;
  QTest::newRow("survey 2, cross") << 2 << imP2zuP0;
}

// The picture and the marks are written straight into the pixels of a 32-bit image, within the painter's clip,
// and drawn through the painter where another pixel format rules that out; both must look the same.
void PanoPainterTest::directPixelsAndPainterAgree() {
  QFETCH(int, view);
  QFETCH(TInputMode, mode);
  const QImage picture = Picture(600, 400, kPictureColour);
  TSurvey survey;
  survey.FMode = mode;
  survey.FAzDiff1 = survey.FAzDiff2 = 30;
  survey.FPoints = ScatteredPoints(1500, QRect(0, 0, 600, 400), 3);
  survey.FSelected = 700;
  SetCursorPixel(survey, 250, 150);
  // Beyond the picture's edges, where the painter draws the picture, and within it, where it is copied directly.
  for (const QRect& area : {QRect(-10, -20, 500, 380), QRect(40, 30, 500, 360)}) {
    TMarkerIndex markers;
    const QImage direct = Render(survey, markers, view, area, picture);
    COMPARE_IMAGES(Render(survey, markers, view, area, picture, QImage::Format_RGB32, area), direct);
    // A clip smaller than the area: inside it the same pixels, outside none touched, either way of drawing.
    const QRect clip(130, 90, 210, 140);
    QImage clippedDirect(area.size(), QImage::Format_RGB32);
    clippedDirect.fill(kUntouched);
    QPainter(&clippedDirect).drawImage(clip.topLeft() - area.topLeft(), direct, clip.translated(-area.topLeft()));
    COMPARE_IMAGES(Render(survey, markers, view, area, picture, QImage::Format_RGB32, clip), clippedDirect);
    COMPARE_IMAGES(Render(survey, markers, view, area, picture, QImage::Format_RGB888, clip).convertToFormat(QImage::Format_RGB32),
                   clippedDirect);
    COMPARE_IMAGES(Render(survey, markers, view, area, picture, QImage::Format_RGB888).convertToFormat(QImage::Format_RGB32),
                   direct);
    COMPARE_IMAGES(
        Render(survey, markers, view, area, picture, QImage::Format_ARGB32_Premultiplied).convertToFormat(QImage::Format_RGB32),
        direct);
  }
}

namespace {

// A view on screen that keeps, from its last paint, the pixels of the window before and after the paint and the
// region the paint was allowed to change.
class TSnapshotView : public QWidget {
public:
  TSurvey Survey;
  TMarkerIndex Markers;
  QImage Picture;
  int View = 0;
  QImage Before;
  QImage After;
  QRegion Allowed;
  QPoint Offset;

protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    QPaintDevice* device = painter.paintEngine()->paintDevice();
    QCOMPARE(device->devType(), int{QInternal::Image});
    auto* window = static_cast<QImage*>(device);
    Before = window->copy();
    PaintPanoView(painter, Picture, Survey, Markers, View, event->rect());
    After = window->copy();
    Allowed = painter.paintEngine()->systemClip();
    Offset = QPoint(static_cast<int>(painter.deviceTransform().dx()), static_cast<int>(painter.deviceTransform().dy()));
  }
};

}  // namespace

void PanoPainterTest::widgetRepaintStaysInItsRegion_data() {
  QTest::addColumn<int>("view");
  QTest::newRow("station circles and cross") << 0;
  QTest::newRow("survey 1 crosses and aiming line") << 1;
  QTest::newRow("survey 2 crosses and aiming line") << 2;
}

// A repaint of part of a view changes the window's pixels in that part only, markers and lines cut at its edges.
void PanoPainterTest::widgetRepaintStaysInItsRegion() {
  QFETCH(int, view);
  QWidget window;
  window.resize(500, 400);
  auto* widget = new TSnapshotView;
  widget->setParent(&window);
  widget->setGeometry(30, 20, 400, 300);
  widget->setAttribute(Qt::WA_OpaquePaintEvent);
  widget->View = view;
  widget->Picture = Picture(380, 280, kPictureColour);
  widget->Survey.FMode = imPoint;
  widget->Survey.FPoints = ScatteredPoints(1200, QRect(0, 0, 400, 300), 5);
  SetCursorPixel(widget->Survey, 120, 100);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  widget->repaint();

  // Everything moves, so that a pixel written outside the region would show.
  for (TPanoPoint& point : widget->Survey.FPoints) point.P0a += 0.2, point.P1a += 0.2, point.P2a += 0.2;
  widget->Markers.Invalidate();
  SetCursorPixel(widget->Survey, 127, 104);
  const QRegion region = QRegion(50, 40, 60, 50) + QRegion(150, 100, 70, 40) + QRegion(380, 250, 40, 40);
  widget->repaint(region);
  QCOMPARE(widget->Allowed.translated(-widget->Offset), region.intersected(widget->rect()));

  const QImage expected = Render(widget->Survey, view, widget->rect(), widget->Picture);
  int changed = 0;
  for (int y = 0; y < widget->After.height(); ++y) {
    for (int x = 0; x < widget->After.width(); ++x) {
      const QPoint inWidget = QPoint(x, y) - widget->Offset;
      const bool allowed = widget->Allowed.contains(QPoint(x, y));
      const QRgb want = allowed ? expected.pixel(inWidget) : widget->Before.pixel(x, y);
      if (widget->After.pixel(x, y) != want)
        QFAIL(qPrintable(QStringLiteral("window pixel (%1, %2), %3 the region").arg(x).arg(y).arg(allowed ? "in" : "outside")));
      if (allowed && widget->Before.pixel(x, y) != want) ++changed;
    }
  }
  QVERIFY(changed > 100);
}

QTEST_MAIN(PanoPainterTest)
#include "PanoPainter_qtest.moc"
