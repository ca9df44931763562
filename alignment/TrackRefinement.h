#pragma once

#include <array>
#include <optional>
#include <vector>

#include "alignment/BundleAdjustment.h"
#include "alignment/GreyPano.h"
#include "alignment/PatchMatch.h"

// Bearings of a matched point to a small fraction of a pixel. The feature positions only say roughly where a point
// lies; here the first panorama that sees it keeps the pixel nearest to its feature, and the point is found in
// the others by matching the patch around that pixel. The patch is warped as the surface through the point maps it
// from one panorama to the other: the ground, or a wall standing in one of eighteen directions, whichever fits best.

namespace alignment {

struct TTrackRefinementOptions {
  int Radius = 8;
  // How far the feature may lie from where the patch is found, in pixels.
  double MaxShift = 4;
  double MinCorrelation = 0.9;
  // Largest standard deviation of a refined position, in pixels.
  double MaxSigma = 0.25;
  // The patch fit has settled when the position moves less than this, in pixels, in an iteration.
  double Settled = 3e-3;
};

// The refined track, or nothing where a panorama does not find the patch. The track must be seen in at least two
// panoramas; point is where the poses place it.
// With a surface normal (in the poses' reference frame, from neighbouring points), the patch is warped by that
// surface alone.
std::optional<TTrack> RefineTrack(const std::array<const TGreyPano*, 3>& pictures, const TPoses& poses,
                                  const TTrack& track, const TPoint4& point, const TTrackRefinementOptions& options,
                                  const std::optional<TVec3>& normal = std::nullopt);

// The normal of the surface around each point, from the points near it: where at least six points lie within
// radius and a plane fits them closely (within a twentieth of the radius), its normal; nothing elsewhere.
std::vector<std::optional<TVec3>> SurfaceNormals(const std::vector<TPoint4>& points, double radius);

}  // namespace alignment
