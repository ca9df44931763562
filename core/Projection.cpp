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

// The parts of the projection into one survey position that do not depend on the cursor point's distance:
// the azimuth difference, the survey position's horizontal distance from the station and its square, and the
// cosine of the azimuth difference.
struct TSurveyLeg {
  Extended G = 0;
  Extended H = 0;
  Extended HH = 0;
  Extended CosG = 0;
};

// Writes the azimuth difference into azDiff as soon as it is known.
TSurveyLeg SurveyLeg(Extended stationAzimuth, Extended aimAzimuth, Extended distance, Extended height,
                     Extended& azDiff) {
  TSurveyLeg leg;
  Extended g = Sub(stationAzimuth, aimAzimuth);
  if (g > 180) {
    g = Sub(g, 360);
  } else if (g < -180) {
    g = Add(g, 360);
  }
  azDiff = g;
  leg.G = g;
  leg.H = CheckedSqrt(Sub(Mul(distance, distance), Mul(height, height)));
  leg.HH = Mul(leg.H, leg.H);
  // g is finite here, so its cosine raises nothing.
  leg.CosG = CheckedCos(Mul(g, kDegToRad));
  return leg;
}

// Writes azimuth and elevation of the cursor point for one survey position from its leg. r and z are the cursor
// point's horizontal distance and height from the station's lens centre.
void ProjectLeg(const TSurveyLeg& leg, Extended r, Extended z, Extended backAzimuth, Extended height,
                Extended& azimuth, Extended& elevation) {
  const Extended g = leg.G;
  const Extended h = leg.H;
  const Extended hh = leg.HH;
  const Extended rr = Mul(r, r);
  const Extended l = CheckedSqrt(Sub(Add(hh, rr), Mul(leg.CosG, Mul(Mul(2, r), h))));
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

// Writes azimuth difference, azimuth and elevation of the cursor point for one survey position.
// r and z are the cursor point's horizontal distance and height from the station's lens centre.
void ProjectToSurvey(Extended stationAzimuth, Extended r, Extended z, Extended aimAzimuth, Extended distance,
                     Extended backAzimuth, Extended height, Extended& azDiff, Extended& azimuth, Extended& elevation) {
  ProjectLeg(SurveyLeg(stationAzimuth, aimAzimuth, distance, height, azDiff), r, z, backAzimuth, height, azimuth,
             elevation);
}

// The cursor point's horizontal distance and height from the station's lens centre.
void StationLeg(Extended distance, Extended elevation, Extended cosElevation, Extended& r, Extended& z) {
  r = Mul(distance, cosElevation);
  z = CheckedSqrt(Sub(Mul(distance, distance), Mul(r, r)));
  if (elevation < 0) z = -z;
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
  Extended r = 0;
  Extended z = 0;
  StationLeg(cursor.P0m, cursor.P0e, CheckedCos(Mul(cursor.P0e, kDegToRad)), r, z);

  const TPanoAlignment& a = survey.Alignment;
  ProjectToSurvey(cursor.P0a, r, z, a.P1v0a, a.P1v0m, a.P0v1a, survey.FHeight1, survey.FAzDiff1, cursor.P1a,
                  cursor.P1e);
  ProjectToSurvey(cursor.P0a, r, z, a.P2v0a, a.P2v0m, a.P0v2a, survey.FHeight2, survey.FAzDiff2, cursor.P2a,
                  cursor.P2e);
}

TDirectionProjection::TDirectionProjection(const TSurvey& survey, Extended azimuth, Extended elevation)
    : Elevation_(elevation), Height1_(survey.FHeight1), Height2_(survey.FHeight2) {
  const TPanoAlignment& a = survey.Alignment;
  Back1_ = a.P0v1a;
  Back2_ = a.P0v2a;
  CosElevation_ = CheckedCos(Mul(elevation, kDegToRad));
  Extended azDiff = 0;
  const auto leg1 = SurveyLeg(azimuth, a.P1v0a, a.P1v0m, Height1_, azDiff);
  const auto leg2 = SurveyLeg(azimuth, a.P2v0a, a.P2v0m, Height2_, azDiff);
  Legs_ = {leg1.G, leg1.H, leg1.HH, leg1.CosG, leg2.G, leg2.H, leg2.HH, leg2.CosG};
}

void TDirectionProjection::Project(Extended distance, Extended& azimuth1, Extended& elevation1, Extended& azimuth2,
                                   Extended& elevation2) const {
  Extended r = 0;
  Extended z = 0;
  StationLeg(distance, Elevation_, CosElevation_, r, z);
  ProjectLeg({Legs_[0], Legs_[1], Legs_[2], Legs_[3]}, r, z, Back1_, Height1_, azimuth1, elevation1);
  ProjectLeg({Legs_[4], Legs_[5], Legs_[6], Legs_[7]}, r, z, Back2_, Height2_, azimuth2, elevation2);
}
