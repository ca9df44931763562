#include <gtest/gtest.h>

#include <cmath>

#include "core/LocalCoordinates.h"
#include "tests/support/SurveyFixtures.h"

namespace {

const double kRoot2 = std::sqrt(2.0);
const double kRoot3 = std::sqrt(3.0);

// Hand-computed: horizontal distance d cos e along the azimuth (X = east of azimuth 0, Y = along it), Z = H + d sin e.
TEST(LocalCoordinates, PointsInTheStationFrame) {
  const struct {
    double Azimuth, Elevation, Distance;
    Extended NodalHeight;
    double X, Y, Z;
  } cases[] = {
      {360, 0, 5, 1.6L, 0, 5, 1.6},
      {90, 0, 5, 0, 5, 0, 0},
      {180, 0, 5, 0, 0, -5, 0},
      {270, 0, 5, 2, -5, 0, 2},
      {450, 0, 5, 0, 5, 0, 0},
      {45, 0, kRoot2, 1, 1, 1, 1},
      {30, 60, 4, 1.5L, 1, kRoot3, 1.5 + 2 * kRoot3},
      {225, -45, 2 * kRoot2, 1.6L, -kRoot2, -kRoot2, -0.4},
      {123.4, 90, 3, 1, 0, 0, 4},
  };
  for (const auto& c : cases) {
    const TLocalPosition p = PointPosition({c.Azimuth, c.Elevation, c.Distance, 0, 0, 0, 0}, c.NodalHeight);
    EXPECT_NEAR(p.X, c.X, 1e-12) << c.Azimuth << " " << c.Elevation;
    EXPECT_NEAR(p.Y, c.Y, 1e-12) << c.Azimuth << " " << c.Elevation;
    EXPECT_NEAR(p.Z, c.Z, 1e-12) << c.Azimuth << " " << c.Elevation;
  }
}

// Straight along an axis the other coordinate is exactly 0, not the residue of a sine of pi.
TEST(LocalCoordinates, AxesAreExact) {
  for (const double azimuth : {0.0, 90.0, 180.0, 270.0, 360.0, -90.0, 540.0}) {
    const TLocalPosition p = PointPosition({azimuth, 0, 7.25, 0, 0, 0, 0}, 0);
    EXPECT_EQ(std::fabs(p.X) + std::fabs(p.Y), 7.25) << azimuth;
    EXPECT_TRUE(p.X == 0 || p.Y == 0) << azimuth;
  }
}

TEST(LocalCoordinates, StationsWhereTheAlignmentPlacesThem) {
  TPanoAlignment a = FlatAlignment();
  TStationPositions s = StationPositions(a);
  EXPECT_EQ(s.Station, (TLocalPosition{0, 0, 0}));
  ASSERT_TRUE(s.Survey[0] && s.Survey[1]);
  EXPECT_NEAR(s.Survey[0]->X, 10, 1e-12);
  EXPECT_EQ(s.Survey[0]->Y, 0);
  EXPECT_NEAR(s.Survey[0]->Z, 0, 1e-12);
  EXPECT_EQ(s.Survey[1]->X, 0);
  EXPECT_NEAR(s.Survey[1]->Y, 10, 1e-12);

  // With a nodal height the survey positions stand at the height offset above the station's lens centre, and
  // as far out as the distance leaves beside that offset.
  a.P0NPHoehe = 1.5L;
  a.P1v0e = -5;
  a.P1v0m = 20;
  a.P0v1e = 2;
  s = StationPositions(a);
  EXPECT_EQ(s.Station.Z, 1.5);
  ASSERT_TRUE(s.Survey[0]);
  const double offset = -0.249637;  // the projection's FHeight1 for these values
  EXPECT_NEAR(s.Survey[0]->Z, 1.5 + offset, 1e-6);
  EXPECT_NEAR(s.Survey[0]->X, std::sqrt(400 - offset * offset), 1e-5);

  // A survey position without distance, or too close for the nodal height, has no place; the other keeps its.
  a = FlatAlignment();
  a.P0NPHoehe = 1.6L;
  a.P1v0m = 1;
  a.P2v0m = 0;
  s = StationPositions(a);
  EXPECT_FALSE(s.Survey[0]);
  EXPECT_FALSE(s.Survey[1]);
  a.P2v0m = 10;
  s = StationPositions(a);
  EXPECT_FALSE(s.Survey[0]);
  EXPECT_TRUE(s.Survey[1]);
}

}  // namespace
