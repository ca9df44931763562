#include "alignment/Bearing.h"

#include <cmath>

namespace alignment {

TVec3 BearingOf(double azimuth, double elevation) {
  const double a = azimuth * kDegree;
  const double e = elevation * kDegree;
  return {std::cos(e) * std::sin(a), std::cos(e) * std::cos(a), std::sin(e)};
}

void AnglesOf(const TVec3& bearing, double& azimuth, double& elevation) {
  azimuth = std::atan2(bearing.x(), bearing.y()) / kDegree;
  if (azimuth < 0) azimuth += 360;
  if (azimuth >= 360) azimuth -= 360;
  elevation = std::atan2(bearing.z(), std::hypot(bearing.x(), bearing.y())) / kDegree;
}

TVec3 BearingOfPixel(double column, double row) {
  const double a = kPi + column / kPixelsPerRadian;
  const double e = kPi / 2 - row / kPixelsPerRadian;
  return {std::cos(e) * std::sin(a), std::cos(e) * std::cos(a), std::sin(e)};
}

void PixelOfBearing(const TVec3& bearing, double& column, double& row) {
  // Azimuth counted from 180, in [0, 2 pi).
  double t = std::atan2(-bearing.x(), -bearing.y());
  if (t < 0) t += 2 * kPi;
  column = t * kPixelsPerRadian;
  if (column >= 8160) column -= 8160;
  row = (kPi / 2 - std::atan2(bearing.z(), std::hypot(bearing.x(), bearing.y()))) * kPixelsPerRadian;
}

TMat3 TurnAboutZenith(double degrees) {
  const double c = std::cos(degrees * kDegree);
  const double s = std::sin(degrees * kDegree);
  TMat3 m;
  // Azimuth a has (sin a, cos a) horizontally; a + d has (sin a cos d + cos a sin d, cos a cos d - sin a sin d).
  m << c, s, 0, -s, c, 0, 0, 0, 1;
  return m;
}

double AngleBetween(const TVec3& a, const TVec3& b) {
  return std::atan2(a.cross(b).norm(), a.dot(b));
}

}  // namespace alignment
