/*
 * Converts survey places into the angles and distances that the projection works with, and reads
 * the horizontal distance to survey panorama 1 back out of such values. Both directions rest on
 * one right triangle: the horizontal distance and the height difference are its legs, and the
 * stored distance is its long side.
 */
#include "alignment/AlignmentValues.h"

#include <cmath>

#include "core/CheckedMath.h"
#include "core/Errors.h"
#include "core/Projection.h"

namespace alignment {

namespace {

// Azimuth of a horizontal direction (x east, y north) in degrees, in [0, 360).
Extended AzimuthOf(Extended x, Extended y) {
  Extended a = std::atan2(x, y) * kRadToDeg;
  if (a < 0) a += 360;
  // Adding 360 to a tiny negative angle can round to exactly 360, which lies outside the promised
  // range.
  if (a >= 360) a -= 360;
  return a;
}

// std::fmod keeps the sign of its argument, so a back azimuth of 10 less a heading of 200 stays at
// -190 and needs the added turn to become 170.
Extended Folded(Extended a) {
  a = std::fmod(a, 360.0L);
  return a < 0 ? a + 360 : a;
}

}  // namespace

TPanoAlignment AlignmentFor(const std::array<TSurveyPlace, 2>& places, Extended nodalHeight) {
  TPanoAlignment alignment;
  alignment.P0NPHoehe = nodalHeight;
  for (int k = 0; k < 2; ++k) {
    const TSurveyPlace& p = places[k];
    const Extended h = std::hypot(p.X, p.Y);
    if (!(h > 0)) throw EInvalidOp();
    const Extended f = p.Z;
    const Extended stationAzimuth = AzimuthOf(p.X, p.Y);
    const Extended backAzimuth = Folded(AzimuthOf(-p.X, -p.Y) - p.Heading);
    // The station's ground point lies nodalHeight + f below the survey lens. With 1.6 and f = 0.4
    // at h = 10 that is 2 m down, an elevation of -11.31 degrees.
    const Extended back = std::atan2(-(nodalHeight + f), h) * kRadToDeg;
    Extended aim = 0;
    if (f <= 0) {
      aim = std::atan2(f - nodalHeight, h) * kRadToDeg;
    } else {
      aim = back;
    }
    // Measured from the station's ground point. The aimed point lies f above or below that ground
    // in both cases, so one formula serves both.
    const Extended distance = std::hypot(h, f);
    if (k == 0) {
      alignment.P1v0a = stationAzimuth;
      alignment.P1v0e = aim;
      alignment.P1v0m = distance;
      alignment.P0v1a = backAzimuth;
      alignment.P0v1e = back;
    } else {
      alignment.P2v0a = stationAzimuth;
      alignment.P2v0e = aim;
      alignment.P2v0m = distance;
      alignment.P0v2a = backAzimuth;
      alignment.P0v2e = back;
    }
  }
  return alignment;
}

std::optional<Extended> ImpliedDistance(const TPanoAlignment& alignment) {
  try {
    // Survey panorama 1 alone: the second position takes the first's values, so that its faults do not count.
    TSurvey survey;
    survey.Alignment = alignment;
    survey.Alignment.P2v0e = alignment.P1v0e;
    survey.Alignment.P2v0m = alignment.P1v0m;
    survey.Alignment.P0v2e = alignment.P0v1e;
    ComputeHeightOffsets(survey);
    // Undoes the hypot in AlignmentFor: a distance of 5 with a height of 3 gives 4.
    const Extended distance = CheckedSqrt(CheckFinite(alignment.P1v0m * alignment.P1v0m - survey.FHeight1 * survey.FHeight1));
    if (!(distance > 0)) return std::nullopt;
    return distance;
  } catch (const EPanolotError&) {
    return std::nullopt;
  }
}

}  // namespace alignment
