#pragma once

#include <span>
#include <vector>

#include "alignment/Bearing.h"

// The relative pose of two panoramas from matched bearings.

namespace alignment {

// One matched direction: the bearing in panorama A and the bearing in panorama B, each in its own frame.
struct TBearingPair {
  TVec3 A;
  TVec3 B;
};

// How panorama B stands to panorama A: Rotation carries B's bearings into A's frame, Baseline is the unit
// direction from A's lens centre to B's, in A's frame.
struct TRelativePose {
  TMat3 Rotation = TMat3::Identity();
  TVec3 Baseline = TVec3::UnitY();
};

// Where the two rays of a matched pair meet under a pose with unit baseline: the distances along each ray to
// the points of closest approach. Rays that are parallel within rounding give no depths (false).
bool RayDepths(const TRelativePose& pose, const TVec3& a, const TVec3& b, double& depthA, double& depthB);

// Angular error of a matched pair under a pose, in radians: the larger angle between each ray and the direction
// to the midpoint of the rays' closest approach. A point behind either panorama counts as pi. A pair whose rays
// are parallel (a point at infinity) has the angle between them.
double PairError(const TRelativePose& pose, const TVec3& a, const TVec3& b);

// Two level panoramas: B is turned against A about the zenith only, so three matched pairs fix the pose (heading
// and the two angles of the baseline). Estimate gives every pose that fits the three pairs exactly with all three
// points in front of both panoramas (at most six).
struct TLevelPoseEstimator {
  using TDatum = TBearingPair;
  using TModel = TRelativePose;
  static constexpr std::size_t kMinSamples = 3;

  static std::vector<TRelativePose> Estimate(std::span<const TBearingPair> sample);
  static void Residuals(std::span<const TBearingPair> data, const TRelativePose& pose, std::vector<double>& residuals);
  // The residuals where they are below limit (radians, under a right angle); a pair clearly beyond it has
  // infinity instead of its angles, which a wrong pose spares for most pairs.
  static void ResidualsUpTo(std::span<const TBearingPair> data, const TRelativePose& pose, double limit,
                            std::vector<double>& residuals);
};

}  // namespace alignment
