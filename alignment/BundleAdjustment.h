#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "alignment/Bearing.h"

// The joint refinement of the three panoramas' poses and the matched points: every observation is a bearing of a
// point in one panorama, and its residual is the angle between that bearing and the direction to the point.
//
// The station panorama P0 stays where it is: its lens centre at the origin, its frame the reference frame. Each
// survey panorama has a rotation (its frame into the reference frame) and a lens centre. The scale is fixed by
// keeping survey panorama 1's lens centre at distance 1 from the station's.

namespace alignment {

// The poses of the three panoramas: Rotation[k] carries panorama k's bearings into the reference frame.
struct TPoses {
  std::array<TMat3, 3> Rotation{TMat3::Identity(), TMat3::Identity(), TMat3::Identity()};
  std::array<TVec3, 3> Centre{TVec3::Zero(), TVec3::Zero(), TVec3::Zero()};
};

// A point seen in two or three panoramas: its bearing in each (Seen false where it is not observed).
struct TTrack {
  std::array<TVec3, 3> Bearing;
  std::array<bool, 3> Seen{false, false, false};
  // Standard deviation of the bearings in radians.
  double Sigma = 1.0 / kPixelsPerRadian;
};

// A point in homogeneous coordinates (x, y, z, w): w = 0 is a point at infinity.
using TPoint4 = Eigen::Vector4d;

// The point that the track's rays meet best under the poses, by linear least squares on the homogeneous point.
TPoint4 TriangulateTrack(const TPoses& poses, const TTrack& track);

// Angle between an observed bearing of panorama k and the direction from k's lens centre to the point, in
// radians; pi for a point behind the panorama.
double ObservationError(const TPoses& poses, int k, const TVec3& bearing, const TPoint4& point);

struct TAdjustmentOptions {
  // Errors well beyond this (radians) count less and less (Cauchy loss).
  double LossScale = 2.0 / kPixelsPerRadian;
  int MaxIterations = 50;
  // Keep the survey panoramas level: only their turn about the zenith is refined.
  bool Level = false;
};

struct TAdjustment {
  TPoses Poses;
  std::vector<TPoint4> Points;
  double InitialCost = 0;
  double FinalCost = 0;
  bool Usable = false;
};

// Refines the poses and the points from the given start. Points must hold one start point per track.
TAdjustment AdjustBundle(const TPoses& start, const std::vector<TTrack>& tracks, std::vector<TPoint4> points,
                         const TAdjustmentOptions& options);

}  // namespace alignment
