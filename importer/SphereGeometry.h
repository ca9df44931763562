#pragma once

#include <array>

// Directions on the sphere and the rotations between a camera's frame and the levelled world.
//
// Frame: X points to azimuth 0 on the horizon, Y to azimuth 90 (azimuth grows clockwise seen from above, to
// the right in a panorama), Z to the zenith. Angles are in degrees. In a camera's frame, azimuth 0 on the
// horizon is the centre of its equirectangular image.

namespace importer {

struct TVector3 {
  double X = 0;
  double Y = 0;
  double Z = 0;
};

inline double Dot(const TVector3& a, const TVector3& b) {
  return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}

// A 3 x 3 rotation matrix, row by row.
struct TRotation {
  std::array<double, 9> M{1, 0, 0, 0, 1, 0, 0, 0, 1};

  TVector3 Apply(const TVector3& v) const {
    return {M[0] * v.X + M[1] * v.Y + M[2] * v.Z, M[3] * v.X + M[4] * v.Y + M[5] * v.Z,
            M[6] * v.X + M[7] * v.Y + M[8] * v.Z};
  }
  // Column c, the image of the c-th axis.
  TVector3 Column(int c) const { return {M[c], M[3 + c], M[6 + c]}; }
  TRotation Transposed() const;
  TRotation operator*(const TRotation& other) const;
  // True when the rotation keeps the zenith where it is (a turn about Z alone), within rounding.
  bool KeepsZenith() const;
};

// Unit vector of an azimuth and an elevation.
TVector3 DirectionOf(double azimuth, double elevation);

// Azimuth in [-180, 180) and elevation in [-90, 90] of a unit vector. The zenith and nadir give azimuth 0.
void AnglesOf(const TVector3& direction, double& azimuth, double& elevation);

// Turn about the zenith that carries azimuth a to a + degrees.
TRotation TurnAboutZenith(double degrees);

// The camera's pose in the conventions of the photo-sphere XMP fields: heading is the compass heading of the
// image centre, pitch its elevation above the horizon, and a positive roll lowers the camera's right side, so
// that the horizon turns counter-clockwise in the image. Returns the rotation that carries a direction in the
// camera's frame into the world frame (heading after pitch after roll).
TRotation CameraToWorld(double heading, double pitch, double roll);

}  // namespace importer
