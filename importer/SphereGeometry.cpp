/*
 * Converts between angles in degrees and unit vectors, and builds and combines rotation matrices
 * stored row by row. CameraToWorld multiplies a turn about the zenith with a pitch and a roll
 * matrix; its transpose leads back from world to camera.
 */
#include "importer/SphereGeometry.h"

#include <cmath>
#include <numbers>

namespace importer {

namespace {

constexpr double kRad = std::numbers::pi / 180;

}  // namespace

TRotation TRotation::Transposed() const {
  // For a rotation the transpose is also the inverse.
  return {{M[0], M[3], M[6], M[1], M[4], M[7], M[2], M[5], M[8]}};
}

TRotation TRotation::operator*(const TRotation& other) const {
  TRotation product;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      product.M[3 * r + c] = M[3 * r] * other.M[c] + M[3 * r + 1] * other.M[3 + c] + M[3 * r + 2] * other.M[6 + c];
  return product;
}

bool TRotation::KeepsZenith() const {
  // Elements 2, 5 and 8 form the third column, the image of Z, which must still be (0, 0, 1).
  return std::abs(M[2]) < 1e-12 && std::abs(M[5]) < 1e-12 && std::abs(M[8] - 1) < 1e-12;
}

TVector3 DirectionOf(double azimuth, double elevation) {
  const double a = azimuth * kRad;
  const double e = elevation * kRad;
  return {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
}

void AnglesOf(const TVector3& direction, double& azimuth, double& elevation) {
  const double horizontal = std::hypot(direction.X, direction.Y);
  elevation = std::atan2(direction.Z, horizontal) / kRad;
  azimuth = horizontal > 0 ? std::atan2(direction.Y, direction.X) / kRad : 0.0;
  // atan2 can return exactly 180, as for (-1, 0, 0), which becomes -180 to keep the range half
  // open.
  if (azimuth >= 180) azimuth -= 360;
}

TRotation TurnAboutZenith(double degrees) {
  const double c = std::cos(degrees * kRad);
  const double s = std::sin(degrees * kRad);
  return {{c, -s, 0, s, c, 0, 0, 0, 1}};
}

TRotation CameraToWorld(double heading, double pitch, double roll) {
  const double cp = std::cos(pitch * kRad);
  const double sp = std::sin(pitch * kRad);
  const double cr = std::cos(roll * kRad);
  const double sr = std::sin(roll * kRad);
  // Pitch lifts the forward axis X towards Z; roll carries the right axis Y below the horizon.
  const TRotation lift{{cp, 0, -sp, 0, 1, 0, sp, 0, cp}};
  // With a roll of 90 the second column is (0, 0, -1): the right axis points straight down.
  const TRotation tilt{{1, 0, 0, 0, cr, sr, 0, -sr, cr}};
  // The rightmost factor acts first, so roll and pitch are applied in the camera's own frame
  // before the heading turns the result.
  return TurnAboutZenith(heading) * lift * tilt;
}

}  // namespace importer
