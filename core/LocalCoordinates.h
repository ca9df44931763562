#pragma once

#include <array>
#include <optional>

#include "core/Survey.h"

// The survey in a local frame for other programs, in metres: the origin on the ground below the station's lens
// centre, Z up, Y toward azimuth 0 of the station panorama and X toward its azimuth 90.

struct TLocalPosition {
  double X = 0;
  double Y = 0;
  double Z = 0;

  bool operator==(const TLocalPosition&) const = default;
};

// Sine and cosine of an angle in degrees, exact at every multiple of 90 degrees (a point straight ahead has X 0,
// not a rounding residue).
void SinCosDegrees(Extended degrees, Extended& sine, Extended& cosine);

// A stored point: distance x cos(elevation) along its azimuth on the ground, Z = nodal height + distance x
// sin(elevation). Raises EOverflow for coordinates beyond the range of double.
TLocalPosition PointPosition(const TPanoPoint& point, Extended nodalHeight);

// Where the three panoramas stand: the station's lens centre at the nodal height above the origin, and each survey
// panorama's lens centre where the projection places it, at the horizontal distance sqrt(D*D - F*F) along the
// station's aim at it and F above the station's lens centre (F the height offset of ComputeHeightOffsets, D the
// distance typed). A survey position whose alignment gives no place (distance not typed, a nodal height too large
// for it) is left out.
struct TStationPositions {
  TLocalPosition Station;
  std::array<std::optional<TLocalPosition>, 2> Survey;
};

TStationPositions StationPositions(const TPanoAlignment& alignment);
