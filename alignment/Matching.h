#pragma once

#include <array>
#include <utility>
#include <vector>

#include "alignment/BundleAdjustment.h"
#include "alignment/Features.h"

// Matching features between panoramas: first by their descriptors alone, then, once the poses are roughly known,
// along the epipolar curves and across all three panoramas at once.

namespace alignment {

// Mutual best matches by descriptor between the strongest `count` features of a and of b, each clearly better
// than the second best (distance below ratio times the second's). Pairs of indexes into a and b.
std::vector<std::pair<int, int>> MatchDescriptors(const std::vector<TFeature>& a, const std::vector<TFeature>& b,
                                                  int count, double ratio);

// A point matched across panoramas: the index of its feature in each panorama, -1 where it is not seen.
using TFeatureTrack = std::array<int, 3>;

struct TGuidedOptions {
  // How far a feature may lie from its epipolar curve, and from where two others place it, in radians.
  double Band = 4 / kPixelsPerRadian;
  // Largest descriptor distance of a match, and how much better than the next candidate the chosen one must be.
  int MaxDistance = 80;
  double Ratio = 0.85;
  // Height of the lenses above the ground, in the poses' unit of length; 0 leaves the depth unchecked.
  double LensHeight = 0;
};

// Whether a point can be what a panorama sees in its direction: below the horizon the ground is there, so a point
// far beyond where a level ground would be (ten times as far, to allow for falling ground) is a mismatch of some
// repeated pattern that only looks consistent at a great distance. Holds for every point when lensHeight is 0.
bool PlausibleDepth(const TVec3& centre, const TVec3& point, bool atInfinity, double lensHeight);

// Matches every feature of each panorama with the other two under the poses: candidates lie near the epipolar
// curve in front of both panoramas; a candidate pair of two panoramas is confirmed where the third shows a matching
// feature where the pair's point projects. Tracks seen in all three come first; a pair without the third is kept
// where its descriptor match is clearly the best along the curve.
std::vector<TFeatureTrack> GuidedTracks(const std::array<const std::vector<TFeature>*, 3>& features,
                                        const TPoses& poses, const TGuidedOptions& options);

}  // namespace alignment
