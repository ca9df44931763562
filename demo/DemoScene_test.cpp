#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "core/Projection.h"
#include "demo/DemoRenderer.h"
#include "demo/DemoScene.h"
#include "views/PanoMapping.h"

namespace {

using demo::DemoScene;
using demo::TScene;
using demo::TTarget;
using demo::TTargetKind;

// The column of an azimuth before rounding, as a real number.
long double TrueColumn(Extended azimuth) {
  return FoldAzimuth(azimuth) * PixelsPerDegree;
}

long double TrueRow(Extended elevation) {
  return (90 - elevation) * PixelsPerDegree;
}

// Difference of two columns around the circle of PanoWidth columns.
long double ColumnDifference(long double a, long double b) {
  long double d = std::fmod(a - b, static_cast<long double>(PanoWidth));
  if (d > PanoWidth / 2) d -= PanoWidth;
  if (d < -PanoWidth / 2) d += PanoWidth;
  return d;
}

std::string Name(const TTarget& target, int panorama) {
  return "target " + std::to_string(target.Number) + " in panorama " + std::to_string(panorama);
}

TEST(DemoScene, StationsAndTargetsAreLaidOutAsDocumented) {
  const TScene& scene = DemoScene();
  EXPECT_DOUBLE_EQ(scene.NodalHeight, 1.6);
  for (int a = 0; a < 3; ++a) {
    for (int b = a + 1; b < 3; ++b) {
      const double d = std::hypot(scene.Stations[a].Ground.x - scene.Stations[b].Ground.x,
                                  scene.Stations[a].Ground.y - scene.Stations[b].Ground.y);
      EXPECT_GE(d, 15) << a << "-" << b;
      EXPECT_LE(d, 25) << a << "-" << b;
    }
  }
  ASSERT_EQ(scene.Targets.size(), 12u);
  double nearest = 1e9;
  double farthest = 0;
  for (const TTarget& target : scene.Targets) {
    const double d = std::hypot(target.Centre.x, target.Centre.y);
    nearest = std::min(nearest, d);
    farthest = std::max(farthest, d);
  }
  EXPECT_NEAR(nearest, 2, 1e-9);
  EXPECT_NEAR(farthest, 60, 1e-9);
}

// The alignment is what the program needs to place each survey position: with it, the height
// offsets of the survey lenses over the station's come out as zero (all stand on flat ground at the
// same nodal height), and each aim in one direction is the reverse of the aim in the other.
TEST(DemoScene, TrueAlignmentGivesFlatHeightsAndReverseAims) {
  const TScene& scene = DemoScene();
  TSurvey survey;
  survey.Alignment = demo::TrueAlignment(scene);
  ComputeHeightOffsets(survey);
  EXPECT_NEAR(static_cast<double>(survey.FHeight1), 0, 1e-9);
  EXPECT_NEAR(static_cast<double>(survey.FHeight2), 0, 1e-9);
  const TPanoAlignment& a = survey.Alignment;
  // World bearings of the reverse aims differ by 180 degrees.
  const double there1 = static_cast<double>(a.P1v0a) + scene.Stations[0].Heading;
  const double back1 = static_cast<double>(a.P0v1a) + scene.Stations[1].Heading;
  EXPECT_NEAR(std::abs(std::remainder(there1 - back1, 360.0)), 180, 1e-9);
  const double there2 = static_cast<double>(a.P2v0a) + scene.Stations[0].Heading;
  const double back2 = static_cast<double>(a.P0v2a) + scene.Stations[2].Heading;
  EXPECT_NEAR(std::abs(std::remainder(there2 - back2, 360.0)), 180, 1e-9);
  EXPECT_NEAR(static_cast<double>(a.P1v0e), static_cast<double>(a.P0v1e), 1e-12);
  EXPECT_NEAR(static_cast<double>(a.P1v0m), std::hypot(19.0, 5.0), 1e-12);
}

// The demo doubles as an end-to-end accuracy test of the measuring geometry: aiming at a target's
// centre from the station with its true distance puts both survey aiming lines, drawn at the
// columns the views paint, within half a pixel of the target's true column.
TEST(DemoScene, AimingLinesMeetEveryTargetWithinHalfAPixel) {
  const TScene& scene = DemoScene();
  for (const TTarget& target : scene.Targets) {
    TSurvey survey;
    survey.Alignment = demo::TrueAlignment(scene);
    const TDirection<Extended> aim = demo::DirectionInPanorama(scene, 0, target.Centre);
    survey.FCursor.P0a = aim.Azimuth;
    survey.FCursor.P0e = aim.Elevation;
    survey.FCursor.P0m = demo::DistanceFromPanorama(scene, 0, target.Centre);
    ComputeSurveyAngles(survey);
    for (int k = 1; k <= 2; ++k) {
      const TDirection<Extended> computed = CursorDirection(survey.FCursor, k);
      const TDirection<Extended> truth = demo::DirectionInPanorama(scene, k, target.Centre);
      const std::int32_t line = PaintAzimuthToPixelX(static_cast<double>(computed.Azimuth));
      EXPECT_LE(std::abs(ColumnDifference(line, TrueColumn(truth.Azimuth))), 0.5L) << Name(target, k);
      // The computed elevation is right as well, so the point's marker sits on the target.
      EXPECT_NEAR(static_cast<double>(computed.Elevation), static_cast<double>(truth.Elevation), 1e-6) << Name(target, k);
    }
  }
}

// A target that a building, another target or a pole hid from one of the stations could not be
// measured. Every target's centre, and every station's ground point seen from the others, is the
// first thing along its line of sight, and lies inside the picture.
TEST(DemoScene, EveryTargetAndStationIsVisibleFromEveryPanorama) {
  const TScene& scene = DemoScene();
  for (int k = 0; k < 3; ++k) {
    const demo::TPanoramaRenderer renderer(scene, k);
    for (const TTarget& target : scene.Targets) {
      const TDirection<Extended> direction = demo::DirectionInPanorama(scene, k, target.Centre);
      const double distance = static_cast<double>(demo::DistanceFromPanorama(scene, k, target.Centre));
      const double radius = target.Kind == TTargetKind::Ball ? target.Size / 2 : 0;
      const double hit = renderer.FirstHitDistance(direction.Azimuth, direction.Elevation);
      EXPECT_NEAR(hit, distance - radius, 1e-6) << Name(target, k);
      EXPECT_GT(direction.Elevation, -40) << Name(target, k);
    }
    for (int other = 0; other < 3; ++other) {
      if (other == k) continue;
      const demo::TVec3& ground = scene.Stations[other].Ground;
      const TDirection<Extended> direction = demo::DirectionInPanorama(scene, k, ground);
      const double distance = static_cast<double>(demo::DistanceFromPanorama(scene, k, ground));
      // The pole's surface stands a radius in front of its axis.
      EXPECT_NEAR(renderer.FirstHitDistance(direction.Azimuth, direction.Elevation), distance, 0.1)
          << "station " << other << " seen from panorama " << k;
    }
  }
}

// A board seen from behind shows its pattern mirrored, which no one could match with its front: every station
// sees every board's front, and none of them nearly edge-on.
TEST(DemoScene, EveryStationSeesTheFrontOfEveryBoard) {
  const TScene& scene = DemoScene();
  for (const TTarget& target : scene.Targets) {
    if (target.Kind != TTargetKind::Board) continue;
    for (int k = 0; k < 3; ++k) {
      const demo::TVec3& ground = scene.Stations[k].Ground;
      const double toward = demo::BearingOf(ground.x - target.Centre.x, ground.y - target.Centre.y);
      EXPECT_LT(std::abs(std::remainder(toward - target.Facing, 360.0)), 70) << Name(target, k);
    }
  }
}

// The rendered pictures agree with the pixel rules: the red centre dot of every board appears,
// centred, at the column and row the program maps the board's true direction to.
TEST(DemoScene, BoardCentresAppearWhereThePixelRulesPutThem) {
  const TScene& scene = DemoScene();
  for (int k = 0; k < 3; ++k) {
    const demo::TPanoramaRenderer renderer(scene, k);
    for (const TTarget& target : scene.Targets) {
      if (target.Kind != TTargetKind::Board) continue;
      const TDirection<Extended> direction = demo::DirectionInPanorama(scene, k, target.Centre);
      const long double column = TrueColumn(direction.Azimuth);
      const long double row = TrueRow(direction.Elevation);
      const double distance = static_cast<double>(demo::DistanceFromPanorama(scene, k, target.Centre));
      // The dot's radius in pixels, and a window of a few pixels more around it.
      const double dotRadius = 0.055 * target.Size / distance / (static_cast<double>(DegreesPerPixel) * std::numbers::pi / 180);
      const int reach = static_cast<int>(std::ceil(dotRadius)) + 2;
      const int cx = static_cast<int>(std::lround(column));
      const int cy = static_cast<int>(std::lround(row));
      double weight = 0;
      double sumX = 0;
      double sumY = 0;
      for (int y = cy - reach; y <= cy + reach; ++y) {
        for (int x = cx - reach; x <= cx + reach; ++x) {
          const demo::TRgb p = renderer.Pixel((x + PanoWidth) % PanoWidth, y, 4);
          // Redness grows with the share of the pixel that the dot covers, whatever lies beside it.
          const double red = std::max(0, p.R - std::max(p.G, p.B));
          weight += red;
          sumX += red * x;
          sumY += red * y;
        }
      }
      ASSERT_GT(weight, 0) << Name(target, k);
      EXPECT_NEAR(sumX / weight, static_cast<double>(column), 0.25) << Name(target, k);
      EXPECT_NEAR(sumY / weight, static_cast<double>(row), 0.5) << Name(target, k);
    }
  }
}

// A panorama taken off level shows the world turned by the camera importer's pitch and roll: pitch lifts the
// picture's middle, a positive roll lowers its right side. On open ground the ray of a pixel that the tilt
// lowers by 2 degrees meets the ground at the nodal height over sin 2 degrees.
TEST(DemoScene, TiltedPanoramaShowsTheWorldTurnedByPitchAndRoll) {
  TScene scene;
  scene.NodalHeight = 1.6;
  scene.PoleHeight = 2;
  scene.PoleRadius = 0.05;
  // The other stations lie far behind panorama 0's south, out of the rays below.
  scene.Stations = {demo::TStation{{0, 0, 0}, 30}, demo::TStation{{0, -400, 0}, 0}, demo::TStation{{5, -400, 0}, 0}};
  const double lowered = 1.6 / std::sin(2 * std::numbers::pi / 180);
  struct TCase {
    double Pitch, Roll, Azimuth, Elevation;
  };
  const TCase cases[] = {{2, 0, 0, -4}, {2, 0, 180, 0}, {0, 2, 90, 0}, {0, 2, 270, -4}, {-2, 0, 0, 0}};
  for (const TCase& c : cases) {
    scene.Stations[0].Pitch = c.Pitch;
    scene.Stations[0].Roll = c.Roll;
    const demo::TPanoramaRenderer renderer(scene, 0);
    const std::string name = "pitch " + std::to_string(c.Pitch) + ", roll " + std::to_string(c.Roll) +
                             ", azimuth " + std::to_string(c.Azimuth);
    EXPECT_NEAR(renderer.FirstHitDistance(c.Azimuth, c.Elevation), lowered, 0.01) << name;
    // A little higher the ray passes over the ground: the tilt is not in the other direction.
    EXPECT_TRUE(std::isinf(renderer.FirstHitDistance(c.Azimuth, c.Elevation + 2.5))) << name;
  }
}

}  // namespace
