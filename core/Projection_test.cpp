#include "core/Projection.h"
#include "tests/support/SurveyFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "core/CheckedMath.h"
#include "core/Errors.h"

namespace {

constexpr Extended kAngleTolerance = 1e-6L;

// Flat alignment without nodal height: P1 at azimuth 90 and P2 at 360, both 10 m from the
// station, which each survey panorama sees at 270 and 180.
TSurvey AlignmentA() {
  TSurvey s;
  s.Alignment = FlatAlignment();
  return s;
}

// Nodal height and elevations, for the height offsets and their sign rule.
TSurvey AlignmentB() {
  TSurvey s = AlignmentA();
  TPanoAlignment& a = s.Alignment;
  a.P0NPHoehe = 1.5L;
  a.P1v0e = -5;
  a.P1v0m = 20;
  a.P0v1e = 2;
  a.P2v0e = 3;
  a.P2v0m = 30;
  a.P0v2e = -4;
  return s;
}

void SetCursor(TSurvey& s, Extended p0a, Extended p0e, Extended p0m) {
  s.FCursor.P0a = p0a;
  s.FCursor.P0e = p0e;
  s.FCursor.P0m = p0m;
}

struct TProjectionRow {
  std::string Name;
  Extended P0a, P0e, P0m;
  Extended AzDiff1, P1a, P1e;
  Extended AzDiff2, P2a, P2e;
};

class AlignmentATest : public testing::TestWithParam<TProjectionRow> {};

TEST_P(AlignmentATest, ProjectsIntoBothSurveyPanoramas) {
  const TProjectionRow& row = GetParam();
  TSurvey s = AlignmentA();
  SetCursor(s, row.P0a, row.P0e, row.P0m);
  ComputeSurveyAngles(s);
  EXPECT_NEAR(s.FHeight1, 0, 1e-15L);
  EXPECT_NEAR(s.FHeight2, 0, 1e-15L);
  EXPECT_NEAR(s.FAzDiff1, row.AzDiff1, kAngleTolerance);
  EXPECT_NEAR(s.FCursor.P1a, row.P1a, kAngleTolerance);
  EXPECT_NEAR(s.FCursor.P1e, row.P1e, kAngleTolerance);
  EXPECT_NEAR(s.FAzDiff2, row.AzDiff2, kAngleTolerance);
  EXPECT_NEAR(s.FCursor.P2a, row.P2a, kAngleTolerance);
  EXPECT_NEAR(s.FCursor.P2e, row.P2e, kAngleTolerance);
  // The station values and the alignment are inputs only.
  EXPECT_EQ(s.FCursor.P0a, row.P0a);
  EXPECT_EQ(s.FCursor.P0e, row.P0e);
  EXPECT_EQ(s.FCursor.P0m, row.P0m);
  EXPECT_EQ(s.Alignment.P1v0a, 90);
}

// The elevation atan(1 / sqrt(50)) puts the point 1 m above the station's lens centre at a
// horizontal distance of sqrt(50), seen at the same elevation from both survey positions.
const Extended kRaisedElevation = std::atan(1 / std::sqrt(50.0L)) * kRadToDeg;

INSTANTIATE_TEST_SUITE_P(
    Table, AlignmentATest,
    testing::Values(
        TProjectionRow{"Between", 45, 0, std::sqrt(200.0L), -45, 360, 0, 45, 90, 0},
        TProjectionRow{"Raised", 45, kRaisedElevation, std::sqrt(51.0L), -45, 315, kRaisedElevation, 45, 135,
                       kRaisedElevation},
        TProjectionRow{"DeadBandNear", 90.02L, 0, 5, 0.02L, 450, 0, 90.02L, 153.438950L, 0},
        TProjectionRow{"DeadBandFar", 90.02L, 0, 15, 0.02L, 450, 0, 90.02L, 123.703913L, 0},
        TProjectionRow{"FarLimit", 270, 0, 5, 180, 270, 0, -90, 206.565051L, 0},
        TProjectionRow{"InsideFarLimit", 269.9L, 0, 5, 179.9L, 269.966667L, 0, -90.1L, 206.545030L, 0}),
    [](const testing::TestParamInfo<TProjectionRow>& info) { return info.param.Name; });

TEST(ProjectionTest, HeightOffsetsOfAlignmentBAndTheirSign) {
  TSurvey s = AlignmentB();
  ComputeHeightOffsets(s);
  // -5 is less than 2: negated. 3 is not less than -4: kept.
  EXPECT_NEAR(s.FHeight1, -0.249637L, 1e-6L);
  EXPECT_NEAR(s.FHeight2, -3.064012L, 1e-6L);

  // Each height depends only on its own survey position.
  TSurvey other = AlignmentB();
  other.Alignment.P2v0e = 7;
  other.Alignment.P2v0m = 12;
  other.Alignment.P0v2e = 1;
  ComputeHeightOffsets(other);
  EXPECT_EQ(other.FHeight1, s.FHeight1);

  // The sign follows the comparison alone: with equal elevations nothing is negated, with the
  // back elevation above the aim it is.
  TSurvey equal = AlignmentB();
  equal.Alignment.P0v1e = -5;
  ComputeHeightOffsets(equal);
  EXPECT_EQ(equal.FHeight1, -s.FHeight1);
  TSurvey undefined = AlignmentB();
  undefined.Alignment.P0v1e = std::numeric_limits<Extended>::quiet_NaN();
  ComputeHeightOffsets(undefined);
  EXPECT_EQ(undefined.FHeight1, -s.FHeight1);
}

TEST(ProjectionTest, ProjectionWithHeightOffsetsMatchesThePlacedPositions) {
  TSurvey s = AlignmentB();
  SetCursor(s, 45, 0, std::sqrt(200.0L));
  ComputeSurveyAngles(s);
  // Place the lens centres in a frame with x east and y north: the station at the origin, P1 due
  // east and P2 due north at their horizontal distances, each FHeight above the station; the
  // point at (10, 10) on the station's level. Both survey panoramas face as the station does.
  const Extended h1 = std::sqrt(20.0L * 20 - s.FHeight1 * s.FHeight1);
  const Extended h2 = std::sqrt(30.0L * 30 - s.FHeight2 * s.FHeight2);
  const Extended az1 = std::atan2(10 - h1, 10.0L) * kRadToDeg + 360;
  const Extended az2 = std::atan2(10.0L, 10 - h2) * kRadToDeg;
  const Extended el1 = std::atan2(-s.FHeight1, std::hypot(10 - h1, 10.0L)) * kRadToDeg;
  const Extended el2 = std::atan2(-s.FHeight2, std::hypot(10.0L, 10 - h2)) * kRadToDeg;
  EXPECT_NEAR(s.FCursor.P1a, az1, 1e-12L);
  EXPECT_NEAR(s.FCursor.P2a, az2, 1e-12L);
  EXPECT_NEAR(s.FCursor.P1e, el1, 1e-12L);
  EXPECT_NEAR(s.FCursor.P2e, el2, 1e-12L);
  EXPECT_GT(s.FCursor.P1e, 0);  // P1 stands lower than the station, P2 even more so.
  EXPECT_GT(s.FCursor.P2e, s.FCursor.P1e);
}

TEST(ProjectionTest, ElevationSignFollowsTheStationElevation) {
  TSurvey s = AlignmentA();
  SetCursor(s, 45, -kRaisedElevation, std::sqrt(51.0L));
  ComputeSurveyAngles(s);
  EXPECT_NEAR(s.FCursor.P1e, -kRaisedElevation, kAngleTolerance);
  EXPECT_NEAR(s.FCursor.P2e, -kRaisedElevation, kAngleTolerance);
}

// Alignment with P1 straight at azimuth 0 from the station, so that the azimuth difference equals
// the cursor azimuth exactly and the band borders can be hit without rounding.
TSurvey AlignmentAtZero() {
  TSurvey s = AlignmentA();
  s.Alignment.P1v0a = 0;
  s.Alignment.P0v1a = 180;
  return s;
}

TEST(ProjectionTest, DeadBandAndFarLimitBordersAreExclusive) {
  struct TCase {
    Extended P0a;
    Extended P1a;
  };
  // P1 at 10 m, the point at 5 m: inside the dead band the point is taken beyond P1 (180 + 180);
  // on its border the triangle gives an azimuth close to the direction of the station, and beyond
  // the far limit the direction of the station itself.
  const TCase cases[] = {
      {0.04L, 360},
      {0.05L, 179.950000L},
      {-0.04L, 360},
      {-0.05L, 180.050000L},
      {179.95L, 179.983333L},
      {179.96L, 180},
      {180, 180},
  };
  for (const TCase& c : cases) {
    TSurvey s = AlignmentAtZero();
    SetCursor(s, c.P0a, 0, 5);
    ComputeSurveyAngles(s);
    EXPECT_EQ(s.FAzDiff1, c.P0a);
    EXPECT_NEAR(s.FCursor.P1a, c.P1a, kAngleTolerance) << static_cast<double>(c.P0a);
  }
}

TEST(ProjectionTest, AzimuthDifferenceIsCorrectedOnce) {
  struct TCase {
    Extended P0a;
    Extended P1v0a;
    Extended AzDiff;
  };
  const TCase cases[] = {
      {10, 350, 20},
      {350, 10, -20},
      {180, 0, 180},
      {0, 180, -180},
      // Only one correction: values from outside the views stay outside [-180, 180].
      {700, 0, 340},
      {-700, 0, -340},
  };
  for (const TCase& c : cases) {
    TSurvey s = AlignmentA();
    s.Alignment.P1v0a = c.P1v0a;
    SetCursor(s, c.P0a, 0, 5);
    ComputeSurveyAngles(s);
    EXPECT_EQ(s.FAzDiff1, c.AzDiff) << static_cast<double>(c.P0a) << " " << static_cast<double>(c.P1v0a);
  }
}

// ---- Failures: which error, and which outputs were written before it.

enum class TFault { None, InvalidOp, ZeroDivide, Overflow, Other };

const char* FaultName(TFault fault) {
  switch (fault) {
    case TFault::None: return "none";
    case TFault::InvalidOp: return "EInvalidOp";
    case TFault::ZeroDivide: return "EZeroDivide";
    case TFault::Overflow: return "EOverflow";
    case TFault::Other: return "other";
  }
  return "?";
}

constexpr Extended kSentinel = -777.25L;

// The outputs in the order they are written.
std::array<Extended*, 8> Outputs(TSurvey& s) {
  return {&s.FHeight1, &s.FHeight2, &s.FAzDiff1, &s.FCursor.P1a,
          &s.FCursor.P1e, &s.FAzDiff2, &s.FCursor.P2a, &s.FCursor.P2e};
}

struct TFailureRow {
  std::string Name;
  std::function<void(TSurvey&)> Setup;
  TFault Expected;
  int WrittenBefore;  // how many outputs, in writing order, hold new values when it is raised
};

class ProjectionFailureTest : public testing::TestWithParam<TFailureRow> {};

TEST_P(ProjectionFailureTest, RaisesAndKeepsTheEarlierOutputs) {
  const TFailureRow& row = GetParam();
  TSurvey s = AlignmentA();
  SetCursor(s, 45, 0, 5);
  row.Setup(s);
  for (Extended* output : Outputs(s)) *output = kSentinel;

  TFault fault = TFault::None;
  try {
    ComputeSurveyAngles(s);
  } catch (const EInvalidOp&) {
    fault = TFault::InvalidOp;
  } catch (const EZeroDivide&) {
    fault = TFault::ZeroDivide;
  } catch (const EOverflow&) {
    fault = TFault::Overflow;
  } catch (const EPanolotError&) {
    fault = TFault::Other;
  }
  EXPECT_STREQ(FaultName(fault), FaultName(row.Expected));
  const std::array<Extended*, 8> outputs = Outputs(s);
  for (int i = 0; i < 8; ++i) {
    if (i < row.WrittenBefore) {
      EXPECT_NE(*outputs[i], kSentinel) << "output " << i << " not yet written";
    } else {
      EXPECT_EQ(*outputs[i], kSentinel) << "output " << i << " written too early";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProjectionFailureTest,
    testing::Values(
        TFailureRow{"Distance1ZeroWithNodalHeight",
                    [](TSurvey& s) {
                      s.Alignment.P0NPHoehe = 1.5L;
                      s.Alignment.P1v0m = 0;
                    },
                    TFault::ZeroDivide, 0},
        TFailureRow{"Distance1ZeroWithoutNodalHeight", [](TSurvey& s) { s.Alignment.P1v0m = 0; },
                    TFault::InvalidOp, 0},
        TFailureRow{"Distance2ZeroWithNodalHeight",
                    [](TSurvey& s) {
                      s.Alignment.P0NPHoehe = 1.5L;
                      s.Alignment.P2v0m = 0;
                    },
                    TFault::ZeroDivide, 1},
        TFailureRow{"Distance2ZeroWithoutNodalHeight", [](TSurvey& s) { s.Alignment.P2v0m = 0; },
                    TFault::InvalidOp, 1},
        TFailureRow{"NodalHeightTooLargeFor1", [](TSurvey& s) { s.Alignment.P0NPHoehe = 10.5L; },
                    TFault::InvalidOp, 0},
        TFailureRow{"NodalHeightTooLargeFor2",
                    [](TSurvey& s) {
                      s.Alignment.P0NPHoehe = 10.5L;
                      s.Alignment.P1v0m = 20;
                    },
                    TFault::InvalidOp, 1},
        TFailureRow{"Elevation1StraightDown", [](TSurvey& s) { s.Alignment.P1v0e = -90; }, TFault::ZeroDivide,
                    0},
        TFailureRow{"Elevation2StraightDown",
                    [](TSurvey& s) {
                      s.Alignment.P0NPHoehe = 1;
                      s.Alignment.P2v0e = -90;
                    },
                    TFault::ZeroDivide, 1},
        // Aim at P1 level with a nodal height equal to the distance: the offset is the whole
        // distance, so P1 has no horizontal distance left.
        TFailureRow{"NoHorizontalDistanceTo1",
                    [](TSurvey& s) {
                      s.Alignment.P0NPHoehe = 10;
                      s.Alignment.P2v0m = 20;
                    },
                    TFault::InvalidOp, 3},
        // Rounding makes this offset exceed its distance by a few units in the last place.
        TFailureRow{"Offset1BeyondItsDistance",
                    [](TSurvey& s) {
                      s.Alignment.P0NPHoehe = 75;
                      s.Alignment.P1v0e = 57.5L;
                      s.Alignment.P1v0m = 75;
                      s.Alignment.P2v0m = 100;
                    },
                    TFault::InvalidOp, 3},
        TFailureRow{"PointAtSurveyPosition1",
                    [](TSurvey& s) { SetCursor(s, 90, 0, 10); }, TFault::InvalidOp, 3},
        // One unit in the last place short of P1: the radicand cancels to 0 but the numerator does not.
        TFailureRow{"PointJustShortOfSurveyPosition1",
                    [](TSurvey& s) { SetCursor(s, 90, 0, std::nextafter(10.0L, 0.0L)); }, TFault::ZeroDivide,
                    3},
        // Here the law of cosines cancels to a slightly negative radicand.
        TFailureRow{"RadicandRoundsNegativeAt1",
                    [](TSurvey& s) {
                      s.Alignment.P1v0m = 0.3L;
                      SetCursor(s, 90, 0, 0x9.99999999999999cp-5L);
                    },
                    TFault::InvalidOp, 3},
        TFailureRow{"PointAtSurveyPosition2", [](TSurvey& s) { SetCursor(s, 0, 0, 10); }, TFault::InvalidOp, 6},
        TFailureRow{"DistanceSquareOverflows", [](TSurvey& s) { SetCursor(s, 45, 0, 1e3000L); },
                    TFault::Overflow, 2}),
    [](const testing::TestParamInfo<TFailureRow>& info) { return info.param.Name; });

TEST(ProjectionTest, OffsetRowRaisesWhereItsHeightExceedsTheDistance) {
  // Guards the row above against a change of rounding: its premise must still hold.
  TSurvey s = AlignmentA();
  s.Alignment.P0NPHoehe = 75;
  s.Alignment.P1v0e = 57.5L;
  s.Alignment.P1v0m = 75;
  s.Alignment.P2v0m = 100;
  ComputeHeightOffsets(s);
  EXPECT_GT(std::fabs(s.FHeight1), 75.0L);
}

TEST(ProjectionTest, ZeroDistanceRaisesBeforeAnyOutputOrAfterTheFirstHeight) {
  TSurvey first = AlignmentA();
  first.Alignment.P0NPHoehe = 1.6L;
  first.Alignment.P1v0m = 0;
  first.FHeight1 = 3;
  first.FCursor.P1a = 4;
  EXPECT_THROW(ComputeSurveyAngles(first), EZeroDivide);
  EXPECT_EQ(first.FHeight1, 3);
  EXPECT_EQ(first.FCursor.P1a, 4);

  TSurvey second = AlignmentA();
  second.Alignment.P0NPHoehe = 1.6L;
  second.Alignment.P2v0m = 0;
  second.FHeight1 = 3;
  second.FHeight2 = 3;
  EXPECT_THROW(ComputeSurveyAngles(second), EZeroDivide);
  // A level aim leaves only the nodal height, negated.
  EXPECT_NEAR(second.FHeight1, -1.6L, 1e-12L);
  EXPECT_EQ(second.FHeight2, 3);
}

// The projection of one direction at many distances gives exactly what the cursor's projection gives, on both
// sides of the dead band and the far limit, above and below the horizon, near and far; and it raises where that
// raises (a height beyond the survey position's distance fails at every distance).
TEST(ProjectionTest, DirectionProjectionEqualsTheCursorProjection) {
  TSurvey s = AlignmentB();
  ComputeHeightOffsets(s);
  for (Extended azimuth : {0.0L, 90.0L, 90.02L, 179.97L, 181.0L, 270.0L, 359.9L}) {
    for (Extended elevation : {-30.0L, -0.5L, 0.0L, 12.0L}) {
      const TDirectionProjection projection(s, azimuth, elevation);
      for (Extended distance : {0.5L, 3.0L, 20.0L, 1000.0L}) {
        TSurvey cursor = s;
        SetCursor(cursor, azimuth, elevation, distance);
        ComputeSurveyAngles(cursor);
        Extended a1 = 0, e1 = 0, a2 = 0, e2 = 0;
        projection.Project(distance, a1, e1, a2, e2);
        EXPECT_EQ(a1, cursor.FCursor.P1a) << azimuth << " " << elevation << " " << distance;
        EXPECT_EQ(e1, cursor.FCursor.P1e) << azimuth << " " << elevation << " " << distance;
        EXPECT_EQ(a2, cursor.FCursor.P2a) << azimuth << " " << elevation << " " << distance;
        EXPECT_EQ(e2, cursor.FCursor.P2e) << azimuth << " " << elevation << " " << distance;
      }
    }
  }
  TSurvey tooHigh = AlignmentA();
  tooHigh.FHeight1 = 20;
  EXPECT_THROW(TDirectionProjection(tooHigh, 45, 0), EInvalidOp);
  const TDirectionProjection flat(AlignmentA(), 45, 0);
  Extended a1 = 0, e1 = 0, a2 = 0, e2 = 0;
  EXPECT_THROW(flat.Project(1e3000L, a1, e1, a2, e2), EOverflow);
}

}  // namespace
