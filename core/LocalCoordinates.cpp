/*
 * Turns azimuth, elevation and distance into X, Y and Z of the local frame. Points and survey
 * positions both end in Position, which splits a horizontal distance by azimuth through
 * SinCosDegrees and narrows to double. For a survey position, StationPositions first takes the
 * height offset from the projection, run on a temporary survey so that the caller's alignment
 * stays unchanged.
 */
#include "core/LocalCoordinates.h"

#include <cmath>

#include "core/CheckedMath.h"
#include "core/Errors.h"
#include "core/Projection.h"

void SinCosDegrees(Extended degrees, Extended& sine, Extended& cosine) {
  // Reduced in degrees, where multiples of 90 are exact, to at most 45 degrees and a quadrant.
  const Extended turn = std::fmod(CheckFinite(degrees), 360.0L);
  // For 450 degrees turn is 90, quarter 1 and rest 0, so the sine is exactly 1 and the cosine 0.
  const Extended quarter = std::nearbyint(turn / 90);
  const Extended rest = (turn - 90 * quarter) * kDegToRad;
  const Extended s = std::sin(rest);
  const Extended c = std::cos(rest);
  // Both fmod and % keep the sign, so -90 gives quarter -1, and (-1 + 4) % 4 selects case 3.
  switch (((static_cast<int>(quarter) % 4) + 4) % 4) {
    case 0: sine = s; cosine = c; break;
    case 1: sine = c; cosine = -s; break;
    case 2: sine = -s; cosine = -c; break;
    default: sine = -c; cosine = s; break;
  }
}

namespace {

TLocalPosition Position(Extended horizontal, Extended azimuth, Extended height) {
  Extended sine = 0;
  Extended cosine = 1;
  SinCosDegrees(azimuth, sine, cosine);
  return {ToDouble(CheckFinite(horizontal * sine)), ToDouble(CheckFinite(horizontal * cosine)),
          ToDouble(CheckFinite(height))};
}

// The height offset of one survey position, computed as the projection computes it for survey position 1.
Extended HeightOffsetOf(const TPanoAlignment& alignment, int k) {
  TSurvey survey;
  survey.Alignment = alignment;
  TPanoAlignment& a = survey.Alignment;
  // Only FHeight1 is read back, so the second position is moved into the fields of the first.
  if (k == 1) {
    a.P1v0a = a.P2v0a;
    a.P1v0e = a.P2v0e;
    a.P1v0m = a.P2v0m;
    a.P0v1a = a.P0v2a;
    a.P0v1e = a.P0v2e;
  }
  // Mirrors the chosen position, so the other one's elevations and distance do not enter the
  // computation.
  a.P2v0e = a.P1v0e;
  a.P2v0m = a.P1v0m;
  a.P0v2e = a.P0v1e;
  ComputeHeightOffsets(survey);
  return survey.FHeight1;
}

}  // namespace

TLocalPosition PointPosition(const TPanoPoint& point, Extended nodalHeight) {
  Extended sine = 0;
  Extended cosine = 1;
  SinCosDegrees(point.P0e, sine, cosine);
  const Extended distance = point.P0m;
  return Position(CheckFinite(distance * cosine), point.P0a, CheckFinite(nodalHeight + distance * sine));
}

TStationPositions StationPositions(const TPanoAlignment& alignment) {
  TStationPositions positions;
  positions.Station = {0, 0, ToDouble(CheckFinite(alignment.P0NPHoehe))};
  const Extended azimuths[2] = {alignment.P1v0a, alignment.P2v0a};
  const Extended distances[2] = {alignment.P1v0m, alignment.P2v0m};
  for (int k = 0; k < 2; ++k) {
    // Negated so that NaN is skipped together with zero and negative distances.
    if (!(distances[k] > 0)) continue;
    try {
      const Extended offset = HeightOffsetOf(alignment, k);
      // The typed distance is the slanted side: 20 with an offset of -0.249637 leaves about 19.998
      // on the ground.
      const Extended horizontal = CheckedSqrt(CheckFinite(distances[k] * distances[k] - offset * offset));
      positions.Survey[k] = Position(horizontal, azimuths[k], CheckFinite(alignment.P0NPHoehe + offset));
    } catch (const EPanolotError&) {
      // No place for this position; the other may still have one.
    }
  }
  return positions;
}
