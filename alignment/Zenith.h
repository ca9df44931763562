#pragma once

#include <vector>

#include "alignment/Bearing.h"
#include "alignment/GreyPano.h"

// Where a panorama's zenith lies, from the vertical edges of the scene: walls, window frames, posts and poles
// stand plumb, so each straight vertical edge lies on a great circle through the true zenith.

namespace alignment {

// A straight edge seen in a panorama, as the normal of the plane through the lens centre that holds it, with the
// number of edge points it was fitted to.
struct TEdgeCircle {
  TVec3 Normal;
  int Points = 0;
};

// The near-vertical straight edges of a picture (reduced to a level where edges are a few pixels apart): runs of
// subpixel edge points, one per row, from row-wise maxima of the horizontal brightness gradient, each fitted by a
// great circle. Only edges that lean less than maxLean degrees from the picture's vertical are kept.
std::vector<TEdgeCircle> VerticalEdges(const TGreyPano& grey, double maxLean = 8);

struct TZenith {
  TVec3 Direction = TVec3::UnitZ();
  // Edges that agree with it, and the spread of their azimuths (degrees, 0 to 180): edges all in one direction
  // fix the zenith only across that direction.
  int Edges = 0;
  double AzimuthSpread = 0;
  bool Found = false;
};

// The direction that lies closest to all the edge circles, robustly: edges that miss it by more than a few
// hundredths of a degree (slanted edges, roof lines) do not count. The circles may come from several panoramas
// already turned into one frame.
TZenith EstimateZenith(const std::vector<TEdgeCircle>& circles);

}  // namespace alignment
