#include "core/Projection.h"

#include "core/CheckedMath.h"

namespace {

constexpr Extended kDeadBand = 0.05L;
constexpr Extended kFarLimit = 179.95L;

// Products and sums of user values can leave the extended range; the fault must surface as an
// error where it happens instead of travelling on as infinity.
Extended Mul(Extended a, Extended b) {
  return CheckFinite(a * b);
}

Extended Add(Extended a, Extended b) {
  return CheckFinite(a + b);
}

Extended Sub(Extended a, Extended b) {
  return CheckFinite(a - b);
}

// Height of a survey position's lens centre over the station's, from the station's aim at it
// (elevation, distance), the elevation at which its panorama sees the station, and the nodal height.
Extended HeightOffset(Extended aimElevation, Extended distance, Extended backElevation, Extended nodalHeight) {
  const Extended beta = Mul(Add(90, aimElevation), kDegToRad);
  const Extended sinBeta = CheckedSin(beta);
  const Extended tau = ArcSin(CheckedDiv(Mul(sinBeta, nodalHeight), distance));
  const Extended gamma = Sub(Sub(kPi, beta), tau);
  const Extended below = Mul(CheckedDiv(Mul(CheckedSin(gamma), distance), sinBeta), CheckedCos(beta));
  Extended height = Sub(below, nodalHeight);
  // A comparison with an undefined value is false and so leaves the sign.
  if (aimElevation < backElevation) height = -height;
  return height;
}

// Writes azimuth difference, azimuth and elevation of the cursor point for one survey position.
// r and z are the cursor point's horizontal distance and height from the station's lens centre.
void ProjectToSurvey(Extended stationAzimuth, Extended r, Extended z, Extended aimAzimuth, Extended distance,
                     Extended backAzimuth, Extended height, Extended& azDiff, Extended& azimuth, Extended& elevation) {
  Extended g = Sub(stationAzimuth, aimAzimuth);
  if (g > 180) {
    g = Sub(g, 360);
  } else if (g < -180) {
    g = Add(g, 360);
  }
  azDiff = g;

  const Extended h = CheckedSqrt(Sub(Mul(distance, distance), Mul(height, height)));
  const Extended hh = Mul(h, h);
  const Extended rr = Mul(r, r);
  const Extended l = CheckedSqrt(Sub(Add(hh, rr), Mul(CheckedCos(Mul(g, kDegToRad)), Mul(Mul(2, r), h))));
  const Extended ll = Mul(l, l);
  Extended c = CheckedDiv(Sub(Add(hh, ll), rr), Mul(Mul(2, l), h));
  // Rounding can push the cosine just past its range when the triangle is nearly flat.
  if (c > 1) {
    c = 1;
  } else if (c < -1) {
    c = -1;
  }
  const Extended w = Mul(ArcCos(c), kRadToDeg);

  if (g > -kDeadBand && g < kDeadBand) {
    azimuth = Add(backAzimuth, 180);
  } else if (g > kFarLimit) {
    azimuth = backAzimuth;
  } else if (g > 0) {
    azimuth = Sub(backAzimuth, w);
  } else {
    azimuth = Add(backAzimuth, w);
  }

  const Extended v = Sub(z, height);
  elevation = Mul(ArcSin(CheckedDiv(v, CheckedSqrt(Add(ll, Mul(v, v))))), kRadToDeg);
}

}  // namespace

void ComputeHeightOffsets(TSurvey& survey) {
  const TPanoAlignment& a = survey.Alignment;
  survey.FHeight1 = HeightOffset(a.P1v0e, a.P1v0m, a.P0v1e, a.P0NPHoehe);
  survey.FHeight2 = HeightOffset(a.P2v0e, a.P2v0m, a.P0v2e, a.P0NPHoehe);
}

void ComputeSurveyAngles(TSurvey& survey) {
  ComputeHeightOffsets(survey);
  ComputeSurveyAnglesAtHeights(survey);
}

void ComputeSurveyAnglesAtHeights(TSurvey& survey) {
  TCursorPoint& cursor = survey.FCursor;
  const Extended r = Mul(cursor.P0m, CheckedCos(Mul(cursor.P0e, kDegToRad)));
  Extended z = CheckedSqrt(Sub(Mul(cursor.P0m, cursor.P0m), Mul(r, r)));
  if (cursor.P0e < 0) z = -z;

  const TPanoAlignment& a = survey.Alignment;
  ProjectToSurvey(cursor.P0a, r, z, a.P1v0a, a.P1v0m, a.P0v1a, survey.FHeight1, survey.FAzDiff1, cursor.P1a,
                  cursor.P1e);
  ProjectToSurvey(cursor.P0a, r, z, a.P2v0a, a.P2v0m, a.P0v2a, survey.FHeight2, survey.FAzDiff2, cursor.P2a,
                  cursor.P2e);
}
