/*
 * Tests the parts of the alignment on made-up geometry whose truth is known, without rendering a
 * scene. The pose and residual tests scatter points, take their bearings from two centres through
 * Seen, spoil some of them and expect the pose or its residuals to come out right. The tests of
 * the alignment values send places through AlignmentFor and the projection and compare with the
 * direct view of the points. The random generators have fixed seeds, so that the numeric bounds
 * hold from run to run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "alignment/AlignmentReport.h"
#include "alignment/AlignmentValues.h"
#include "alignment/AutoAlign.h"
#include "alignment/Ransac.h"
#include "alignment/RelativePose.h"
#include "alignment/TrackRefinement.h"
#include "core/Projection.h"

namespace alignment {
namespace {

// std::fmod leaves a value between -360 and 360, so one correction is enough: 350 becomes -10 and
// 725 becomes 5. Both 180 and -180 stay as they are.
double Wrapped180(double degrees) {
  degrees = std::fmod(degrees, 360.0);
  if (degrees > 180) degrees -= 360;
  if (degrees < -180) degrees += 360;
  return degrees;
}

// Gives -180 to 180, not 0 to 360, so differences from other azimuths have to go through
// Wrapped180.
double AzimuthOfPlace(const TSurveyPlace& p) {
  return std::atan2(static_cast<double>(p.X), static_cast<double>(p.Y)) / kDegree;
}

// Bearing of a point seen from a panorama at centre whose azimuth 0 points to the station azimuth heading.
TVec3 Seen(const TVec3& point, const TVec3& centre, double heading) {
  // The shift comes before the turn, because the centre is given in the station's frame. A point
  // lying in the direction of the heading comes out at azimuth 0.
  return (TurnAboutZenith(-heading) * (point - centre)).normalized();
}

TEST(LevelPoseRansac, FindsHeadingAndBaselineAmongOutliers) {
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> spread(-30, 30);
  // A spread of 0.3 pixels for each axis, in radians, because the bearings are unit vectors.
  std::normal_distribution<double> noise(0, 0.3 / kPixelsPerRadian);
  const TVec3 centre(12, 15, 0.2);
  const double heading = 37.5;
  std::vector<TBearingPair> data;
  for (int i = 0; i < 300; ++i) {
    const TVec3 point(spread(random), spread(random), spread(random) / 10);
    TBearingPair pair{point.normalized(), Seen(point, centre, heading)};
    // The noise changes the length of the bearings, so they are brought back to unit length.
    for (TVec3* b : {&pair.A, &pair.B}) *b = (*b + TVec3(noise(random), noise(random), noise(random))).normalized();
    // Every third pair a mismatch.
    if (i % 3 == 0) pair.B = TVec3(spread(random), spread(random), spread(random)).normalized();
    data.push_back(pair);
  }
  TRansacOptions options;
  options.Threshold = 2 / kPixelsPerRadian;
  const auto result = Ransac<TLevelPoseEstimator>(data, options);
  ASSERT_TRUE(result);
  // Of the 300 pairs 100 are mismatches, which leaves 200 true ones. The bounds leave room for a
  // few true pairs lost to the noise and a few mismatches that fit by chance.
  EXPECT_GE(result->InlierCount, 190u);
  EXPECT_LE(result->InlierCount, 205u);
  // The rotation leads from the survey panorama's frame to the station's, so its own azimuth 0,
  // the Y axis, must come out at the heading.
  const TVec3 forward = result->Best.Rotation * TVec3::UnitY();
  EXPECT_NEAR(std::atan2(forward.x(), forward.y()) / kDegree, heading, 0.05);
  // Bearings carry no scale, so only the direction of the baseline can be compared.
  EXPECT_LT(AngleBetween(result->Best.Baseline, centre.normalized()) / kDegree, 0.2);
  // The same seed gives the same model.
  const auto again = Ransac<TLevelPoseEstimator>(data, options);
  EXPECT_EQ(again->Best.Rotation, result->Best.Rotation);
}

TEST(LevelPoseRansac, LooksForASoughtModelNoLongerThanItsSizeNeeds) {
  // A fifth of the pairs fit one geometry, the rest are mismatches.
  std::mt19937_64 random(8);
  std::uniform_real_distribution<double> spread(-30, 30);
  const TVec3 centre(-9, 14, 0.1);
  std::vector<TBearingPair> data;
  for (int i = 0; i < 400; ++i) {
    const TVec3 point(spread(random), spread(random), spread(random) / 10);
    data.push_back({point.normalized(), Seen(point, centre, -64)});
    if (i % 5 != 0) data.back().B = TVec3(spread(random), spread(random), spread(random)).normalized();
  }
  TRansacOptions options;
  options.Threshold = 2 / kPixelsPerRadian;
  options.MaxIterations = 20000;
  // Below the 80 pairs that do fit, so the model looked for exists.
  options.SoughtInliers = 60;
  const auto found = Ransac<TLevelPoseEstimator>(data, options);
  ASSERT_TRUE(found);
  EXPECT_GE(found->InlierCount, 80u);
  EXPECT_LT(AngleBetween(found->Best.Baseline, centre.normalized()) / kDegree, 0.2);
  // Mismatches alone: it gives up after the hypotheses that a model of the sought size would have needed.
  std::vector<TBearingPair> rest;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i % 5 != 0) rest.push_back(data[i]);
  }
  // 80 sought among the 320 mismatches is a share of 0.25. A sample of three then hits such a
  // model with a chance of 1 in 64, which keeps the bound far below MaxIterations.
  options.SoughtInliers = 80;
  const auto none = Ransac<TLevelPoseEstimator>(rest, options);
  const std::size_t bound = RansacIterations(80.0 / rest.size(), 3, options.Confidence, options.MaxIterations);
  ASSERT_TRUE(none);
  // Some model comes back even from mismatches alone; its small inlier count is what shows that it
  // means nothing.
  EXPECT_LT(none->InlierCount, 40u);
  EXPECT_LE(none->Iterations, std::max(bound, options.MinIterations));
  EXPECT_LT(bound, options.MaxIterations / 4);
}

TEST(LevelPoseEstimator, ResidualsUpToALimitKeepEveryResidualBelowIt) {
  // Pairs whose errors under a pose slightly off spread from nothing to far beyond each limit, some behind.
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> spread(-30, 30);
  std::uniform_real_distribution<double> noise(-20 / kPixelsPerRadian, 20 / kPixelsPerRadian);
  const TVec3 centre(7, -11, 0.3);
  std::vector<TBearingPair> data;
  for (int i = 0; i < 2000; ++i) {
    const TVec3 point(spread(random), spread(random), spread(random) / 10);
    // Every fourth pair gets twenty times the noise, up to 400 pixels on an axis, so that even the
    // largest limit has residuals beyond it.
    const double scale = i % 4 == 0 ? 20 : 1;
    data.push_back({point.normalized(),
                    (Seen(point, centre, 25) + scale * TVec3(noise(random), noise(random), noise(random))).normalized()});
  }
  // A tenth of a degree off the true heading of 25, so that the errors do not come from the noise
  // alone.
  const TRelativePose pose{TurnAboutZenith(25.1), centre.normalized()};
  std::vector<double> exact;
  TLevelPoseEstimator::Residuals(data, pose, exact);
  for (const double pixels : {0.5, 3.5, 12.0, 500.0}) {
    SCOPED_TRACE(pixels);
    const double limit = pixels / kPixelsPerRadian;
    std::vector<double> capped;
    TLevelPoseEstimator::ResidualsUpTo(data, pose, limit, capped);
    ASSERT_EQ(capped.size(), exact.size());
    int below = 0;
    int beyond = 0;
    for (std::size_t i = 0; i < exact.size(); ++i) {
      // Below the limit the values must be identical, because they are used as residuals. From the
      // limit on, any value not below it will do, which leaves ResidualsUpTo free to stop
      // calculating early.
      if (exact[i] < limit) {
        EXPECT_EQ(capped[i], exact[i]);
        ++below;
      } else {
        EXPECT_GE(capped[i], limit);
        ++beyond;
      }
    }
    // Each limit has to split the data, or one of the two branches above would go untested.
    EXPECT_GT(below, 10);
    EXPECT_GT(beyond, 10);
  }
}

TEST(SurfaceNormals, FromTheNeighboursOnEitherSideOfACubeBorder) {
  // Ground around the origin, where the neighbourhoods' cubes meet, and a wall x = 4.3, in homogeneous points of
  // several weights; a lone point and a point at infinity have no normal.
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> along(-3, 3);
  std::vector<TPoint4> points;
  for (int i = 0; i < 300; ++i) {
    // Weights 1, 2 and 3 in turn. The coordinates are multiplied by the weight, so the point meant
    // stays the same and only its homogeneous form changes.
    const double w = 1 + i % 3;
    // Ground and wall points alternate, so the parity of the index tells below which normal to
    // expect.
    points.push_back(TPoint4(along(random) * w, along(random) * w, 0, w));
    points.push_back(TPoint4(4.3 * w, along(random) * w, (3 + along(random)) * w, w));
  }
  points.push_back(TPoint4(40, 40, 40, 1));
  points.push_back(TPoint4(1, 2, 0, 0));
  const std::vector<std::optional<TVec3>> normals = SurfaceNormals(points, 1.0);
  ASSERT_EQ(normals.size(), points.size());
  int ground = 0;
  int wall = 0;
  // Stops before the last two points, the lone one and the one at infinity, which are checked on
  // their own at the end.
  for (std::size_t i = 0; i + 2 < points.size(); ++i) {
    const TVec3 p = points[i].head<3>() / points[i][3];
    // Near the surfaces' edges too few neighbours; within the radius of the ground the wall's do not lie on one
    // plane.
    if (std::abs(p.y()) > 2 || (i % 2 == 0 ? std::abs(p.x()) > 2 : p.z() < 1.1 || p.z() > 5)) continue;
    ASSERT_TRUE(normals[i]) << p.transpose();
    const TVec3 expected = i % 2 == 0 ? TVec3::UnitZ() : TVec3::UnitX();
    // A plane's normal may point to either side, hence the absolute value. 0.999 allows about 2.6
    // degrees.
    EXPECT_GT(std::abs(normals[i]->dot(expected)), 0.999) << p.transpose();
    ++(i % 2 == 0 ? ground : wall);
  }
  EXPECT_GT(ground, 80);
  EXPECT_GT(wall, 80);
  EXPECT_FALSE(normals[points.size() - 2]);
  EXPECT_FALSE(normals[points.size() - 1]);
}

TEST(LevelPoseEstimator, EveryModelPutsTheSampleInFrontOfBoth) {
  const TVec3 centre(-3, 8, 0);
  const std::vector<TVec3> points{{5, 9, -1.6}, {-7, 2, 3}, {1, -6, 0.5}};
  std::vector<TBearingPair> sample;
  for (const TVec3& p : points) sample.push_back({p.normalized(), Seen(p, centre, -120)});
  const std::vector<TRelativePose> poses = TLevelPoseEstimator::Estimate(sample);
  ASSERT_FALSE(poses.empty());
  bool foundTruth = false;
  for (const TRelativePose& pose : poses) {
    // Three pairs can allow several poses, and each one returned has to fit its own sample almost
    // exactly.
    for (const TBearingPair& pair : sample) EXPECT_LT(PairError(pose, pair.A, pair.B), 1e-9);
    // Only one of the poses needs to be the true one; choosing among them takes further pairs.
    foundTruth |= AngleBetween(pose.Baseline, centre.normalized()) < 1e-6;
  }
  EXPECT_TRUE(foundTruth);
}

// The alignment values of a geometry: the projection run on them puts every point where the geometry sees it.
struct TPlacesCase {
  const char* Name;
  TSurveyPlace One;
  TSurveyPlace Two;
  double NodalHeight;
};

// Each case runs as a test of its own, so a failure names the geometry that broke.
class AlignmentValuesTest : public testing::TestWithParam<TPlacesCase> {};

TEST_P(AlignmentValuesTest, TheProjectionReproducesTheGeometry) {
  const TPlacesCase& c = GetParam();
  const std::array<TSurveyPlace, 2> places{c.One, c.Two};
  TSurvey survey;
  // The places go in only here. From now on the projection knows the geometry through the
  // alignment values alone.
  survey.Alignment = AlignmentFor(places, c.NodalHeight);
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> spread(-40, 40);
  for (int i = 0; i < 200; ++i) {
    // Heights stay within 5 m of the lens while the horizontal spread is 40 m, so points fall both
    // above and below the horizon.
    const TVec3 point(spread(random), spread(random), spread(random) / 8);
    double azimuth = 0;
    double elevation = 0;
    AnglesOf(point, azimuth, elevation);
    survey.FCursor.P0a = azimuth;
    survey.FCursor.P0e = elevation;
    survey.FCursor.P0m = point.norm();
    try {
      ComputeSurveyAngles(survey);
    } catch (const EPanolotError&) {
      // A point standing straight above or below a survey position has no azimuth there.
      continue;
    }
    for (int k = 0; k < 2; ++k) {
      const TSurveyPlace& p = places[static_cast<std::size_t>(k)];
      double a = 0;
      double e = 0;
      // The expected angles come straight from the geometry and use nothing of the projection
      // under test.
      AnglesOf(Seen(point, TVec3(p.X, p.Y, p.Z), p.Heading), a, e);
      const Extended computedA = k == 0 ? survey.FCursor.P1a : survey.FCursor.P2a;
      const Extended computedE = k == 0 ? survey.FCursor.P1e : survey.FCursor.P2e;
      // Points on the line through the station and the survey position are placed on it by the projection's rule.
      const double difference = std::abs(Wrapped180(azimuth - AzimuthOfPlace(p)));
      if (difference < 0.06 || difference > 179.94) continue;
      EXPECT_NEAR(Wrapped180(static_cast<double>(computedA) - a), 0, 1e-9) << c.Name << " point " << i;
      EXPECT_NEAR(static_cast<double>(computedE), e, 1e-9) << c.Name << " point " << i;
    }
  }
  // The distance the values imply is the horizontal one to survey position 1.
  const std::optional<Extended> distance = ImpliedDistance(survey.Alignment);
  ASSERT_TRUE(distance);
  // Shows that ImpliedDistance undoes AlignmentFor, including for survey lenses above or below the
  // station's.
  EXPECT_NEAR(static_cast<double>(*distance), std::hypot(c.One.X, c.One.Y), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Places, AlignmentValuesTest,
    testing::Values(TPlacesCase{"level", {19.6, -1.2, 0, 160}, {4.7, 16.3, 0, 44}, 1.6},
                    TPlacesCase{"lower and higher", {-12, 7, -0.8, 350}, {3, -21, 1.3, 181}, 1.6},
                    TPlacesCase{"higher than the nodal height", {8, 8, 2.5, 10}, {-15, -2, -2.2, 270}, 1.5},
                    TPlacesCase{"no nodal height", {10, 0, 0.4, 90}, {0, 10, -0.3, 300}, 0}),
    [](const testing::TestParamInfo<TPlacesCase>& info) {
      // GoogleTest allows only letters, digits and underscores in these names, so "no nodal
      // height" becomes "no_nodal_height".
      std::string name = info.param.Name;
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

TEST(ImpliedDistance, NoneWithoutATypedDistance) {
  EXPECT_FALSE(ImpliedDistance(TPanoAlignment{}));
  TPanoAlignment nodalTooHigh;
  // A nodal height of 30 m against a distance of 10 m leaves no horizontal distance to return, and
  // the result must be empty instead of an exception.
  nodalTooHigh.P0NPHoehe = 30;
  nodalTooHigh.P1v0a = 90;
  nodalTooHigh.P1v0m = 10;
  EXPECT_FALSE(ImpliedDistance(nodalTooHigh));
}

TEST(AlignPanoramas, RefusesPicturesWithNothingToMatch) {
  // One grey picture for all three: nothing to find.
  const std::vector<std::uint32_t> grey(8160u * 3060u, 0xff808080u);
  TAlignmentInput input;
  // All three pictures share one buffer, since a single one already takes about 100 MB.
  for (TPixels& p : input.Pictures) p = {grey.data(), 8160, 3060, 8160};
  input.Distance = 20;
  input.NodalHeight = 1.6;
  try {
    AlignPanoramas(input, {});
    // Reached only if nothing was thrown. An exception of another type is not caught here and
    // fails the test as well.
    FAIL() << "aligned a grey picture";
  } catch (const EAlignmentRefused& refusal) {
    EXPECT_STREQ(refusal.what(),
                 "Die Panoramen lassen sich nicht automatisch ausrichten: Im Standortpano ist zu wenig zu erkennen (0 "
                 "Merkmale): Himmel, Nebel oder gleichförmige Flächen.");
  }
  // Stopped at once, it returns nothing.
  EXPECT_FALSE(AlignPanoramas(input, [](double) { return false; }));
  input.Distance = 0;
  EXPECT_THROW(AlignPanoramas(input, {}), std::invalid_argument);
  // The distance is made valid again so that the wrong height alone causes the next exception.
  input.Distance = 20;
  input.Pictures[1].Height = 3059;
  EXPECT_THROW(AlignPanoramas(input, {}), std::invalid_argument);
}

TEST(AlignmentReport, WarnsOfATiltedPanoramaWithTheImportersAngles) {
  TAlignmentFindings findings;
  // The values are pitch, roll and the whole angle, which is close to the root of the sum of their
  // squares: 0.3 and 0.12 give 0.323.
  findings.Panoramas[2].Tilt = {0.3, -0.12, 0.323};
  findings.Panoramas[1].Tilt = {0.05, 0.02, 0.054};
  const std::string report = AlignmentReport(findings, ',');
  EXPECT_NE(report.find("Das Vermessungspano 2 steht um 0,32° schief (Neigung 0,30°, Rollwinkel -0,12°)"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("panolot-import --pitch 0.30 --roll -0.12"), std::string::npos) << report;
  // The name alone appears in other lines of the report, so the search includes the verb that only
  // a warning puts after it.
  EXPECT_EQ(report.find("Vermessungspano 1 steht"), std::string::npos) << report;
}

}  // namespace
}  // namespace alignment
