#include "views/ViewChanges.h"

#include <QtTest>

#include <cstdint>
#include <limits>

#include "views/PanoMapping.h"
#include "views/PanoPainter.h"

namespace {

constexpr int kMin = std::numeric_limits<std::int32_t>::min();
constexpr int kMax = std::numeric_limits<std::int32_t>::max();

// A survey in point entry whose cursor lies on pixel (x, y) of every view.
TSurvey CursorAt(int x, int y) {
  TSurvey survey;
  survey.FMode = imPoint;
  const Extended a = PixelXToAzimuth(x);
  const Extended e = PixelYToElevation(y);
  survey.FCursor.P0a = survey.FCursor.P1a = survey.FCursor.P2a = a;
  survey.FCursor.P0e = survey.FCursor.P1e = survey.FCursor.P2e = e;
  return survey;
}

QRegion Drawing(const TSurvey& survey, int view) {
  QRegion region;
  const TCursorLines cursor = CursorLines(survey, view);
  for (int i = 0; i < cursor.Count; ++i) region += cursor.Lines[static_cast<std::size_t>(i)];
  return region;
}

}  // namespace

class ViewChangesTest : public QObject {
  Q_OBJECT

private slots:
  void movedCursor_data();
  void movedCursor();
};

void ViewChangesTest::movedCursor_data() {
  QTest::addColumn<int>("view");
  QTest::addColumn<QPoint>("from");
  QTest::addColumn<QPoint>("to");
  QTest::addColumn<bool>("merged");

  QTest::newRow("station cross moved a few pixels") << 0 << QPoint(100, 200) << QPoint(103, 201) << true;
  QTest::newRow("survey line moved a few pixels") << 1 << QPoint(100, 200) << QPoint(98, 200) << true;
  QTest::newRow("station cross moved across the view") << 0 << QPoint(100, 200) << QPoint(5000, 2000) << false;
  // Drawings more than 2^31 pixels apart, as a point with an absurd azimuth or elevation from a project file
  // puts them: their bounds are wider or higher than an int holds.
  QTest::newRow("station cross moved 2^32 pixels right") << 0 << QPoint(kMin + 20, 200) << QPoint(kMax - 20, 200)
                                                         << false;
  QTest::newRow("station cross moved 2^32 pixels down") << 0 << QPoint(100, kMin + 20) << QPoint(100, kMax - 20)
                                                        << false;
  QTest::newRow("station cross moved 2^32 pixels both ways")
      << 0 << QPoint(kMax - 20, kMax - 20) << QPoint(kMin + 20, kMin + 20) << false;
  QTest::newRow("survey line moved 2^32 pixels left") << 2 << QPoint(kMax - 20, 200) << QPoint(kMin + 20, 200)
                                                      << false;
}

// Two cursor drawings close together are repainted as one rectangle around both; drawings farther apart, however
// far, only where they are.
void ViewChangesTest::movedCursor() {
  QFETCH(int, view);
  QFETCH(QPoint, from);
  QFETCH(QPoint, to);
  QFETCH(bool, merged);
  const TSurvey before = CursorAt(from.x(), from.y());
  const TSurvey now = CursorAt(to.x(), to.y());
  TShownSurvey shown;
  shown.Take(before, 0);

  const QRegion both = Drawing(before, view) + Drawing(now, view);
  QVERIFY(!Drawing(before, view).isEmpty());
  const QRegion changes = ViewChanges(shown, now, 0, view);
  QCOMPARE(changes, merged ? QRegion(both.boundingRect()) : both);
}

QTEST_GUILESS_MAIN(ViewChangesTest)
#include "ViewChanges_qtest.moc"
