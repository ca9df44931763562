#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

// Directions of a panorama as unit bearing vectors, and the rotations between panoramas.
//
// Frame of a panorama: x towards its azimuth 90 on the horizon, y towards its azimuth 0, z to the zenith
// (east, north, up for a panorama whose azimuth 0 points north). Azimuth grows clockwise seen from above, as it
// grows to the right in the picture. Picture positions are continuous: the centre of pixel (x, y) is at column
// x, row y, so column u shows azimuth 180 + u * DegreesPerPixel and row v elevation 90 - v * DegreesPerPixel.

namespace alignment {

using TVec3 = Eigen::Vector3d;
using TMat3 = Eigen::Matrix3d;

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kDegree = kPi / 180;
// Panorama pixels per radian of azimuth or elevation: 8160 / (2 pi).
inline constexpr double kPixelsPerRadian = 8160.0 / (2 * kPi);

// Unit vector of an azimuth and an elevation in degrees.
TVec3 BearingOf(double azimuth, double elevation);

// Azimuth in [0, 360) and elevation in degrees of a non-zero vector.
void AnglesOf(const TVec3& bearing, double& azimuth, double& elevation);

// Bearing of a continuous picture position, and the picture position of a bearing (column in [0, 8160)).
TVec3 BearingOfPixel(double column, double row);
void PixelOfBearing(const TVec3& bearing, double& column, double& row);

// Turn about the zenith that carries azimuth a to a + degrees.
TMat3 TurnAboutZenith(double degrees);

// Angle between two vectors in radians, accurate also for small angles.
double AngleBetween(const TVec3& a, const TVec3& b);

}  // namespace alignment
