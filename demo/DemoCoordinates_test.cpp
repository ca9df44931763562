#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "core/LocalCoordinates.h"
#include "demo/DemoFiles.h"
#include "demo/DemoScene.h"
#include "persistence/CoordinateExport.h"

namespace {

using demo::DemoScene;
using demo::TScene;
using demo::TVec3;

// A world point in the export's frame: from the station's ground point, Y along the bearing of the station
// panorama's azimuth 0, X along azimuth 90, Z up.
TLocalPosition InStationFrame(const TScene& scene, const TVec3& world) {
  const TVec3& ground = scene.Stations[0].Ground;
  const double heading = scene.Stations[0].Heading * std::acos(-1.0) / 180;
  const double dx = world.x - ground.x;
  const double dy = world.y - ground.y;
  return {dx * std::cos(heading) - dy * std::sin(heading), dx * std::sin(heading) + dy * std::cos(heading),
          world.z - ground.z};
}

void ExpectNear(const TLocalPosition& actual, const TLocalPosition& expected, double tolerance, const std::string& what) {
  EXPECT_NEAR(actual.X, expected.X, tolerance) << what;
  EXPECT_NEAR(actual.Y, expected.Y, tolerance) << what;
  EXPECT_NEAR(actual.Z, expected.Z, tolerance) << what;
}

// Every target, measured as the program measures it, lands where the scene put it; the stations stand where they
// stand.
TEST(DemoCoordinates, TargetsAndStationsAtTheirKnownPlaces) {
  const TScene& scene = DemoScene();
  const TPanoAlignment alignment = demo::TrueAlignment(scene);
  for (const demo::TTarget& target : scene.Targets) {
    const TLocalPosition position = PointPosition(demo::MeasuredTarget(scene, target), alignment.P0NPHoehe);
    ExpectNear(position, InStationFrame(scene, target.Centre), 1e-9, "target " + std::to_string(target.Number));
  }
  const TStationPositions stations = StationPositions(alignment);
  ExpectNear(stations.Station, InStationFrame(scene, demo::NodalPoint(scene, 0)), 1e-12, "station panorama");
  for (int k = 1; k <= 2; ++k) {
    ASSERT_TRUE(stations.Survey[k - 1]);
    ExpectNear(*stations.Survey[k - 1], InStationFrame(scene, demo::NodalPoint(scene, k)), 1e-9,
               "survey panorama " + std::to_string(k));
  }
}

// The demo project's points as a spreadsheet reads them: its measured targets, in order, at their places.
TEST(DemoCoordinates, TheDemoProjectAsCsv) {
  const TScene& scene = DemoScene();
  const TSurvey survey = demo::DemoSurvey("/demo");
  ASSERT_EQ(survey.FPoints.size(), demo::kMeasuredTargets.size());
  std::istringstream csv(CoordinateFileText(TCoordinateFormat::Csv, survey, {}, ','));
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line, "Nr;X;Y;Z\r");
  for (const int number : demo::kMeasuredTargets) {
    ASSERT_TRUE(std::getline(csv, line));
    for (char& c : line) {
      if (c == ';') c = ' ';
      if (c == ',') c = '.';
    }
    std::istringstream values(line);
    int index = 0;
    TLocalPosition read;
    values >> index >> read.X >> read.Y >> read.Z;
    const demo::TTarget* target = nullptr;
    for (const demo::TTarget& t : scene.Targets) {
      if (t.Number == number) target = &t;
    }
    ASSERT_NE(target, nullptr);
    ExpectNear(read, InStationFrame(scene, target->Centre), 1e-9, "target " + std::to_string(number));
  }
}

}  // namespace
