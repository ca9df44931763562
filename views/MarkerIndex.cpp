#include "views/MarkerIndex.h"

#include <algorithm>

#include "core/CheckedMath.h"
#include "views/PanoMapping.h"

namespace {

// Below this many points the positions are recomputed on every paint: cheap, and never stale.
constexpr std::size_t kAlwaysRebuildBelow = 1024;

}  // namespace

void TMarkerIndex::Invalidate() {
  for (TViewIndex& index : Views_) index.Valid = false;
}

void TMarkerIndex::Build(const std::vector<TPanoPoint>& points, int view) {
  TViewIndex& index = Views_[view];
  index.Valid = false;
  index.Sorted.clear();
  index.Sorted.reserve(points.size());
  // Station circles reach 3 left and 4 right of their centre, survey crosses 5 and 15.
  const std::int32_t reachX = view == 0 ? 4 : 5;
  const std::int32_t reachY = view == 0 ? 4 : 15;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const TDirection<double> angles = PointDirection(points[i], view);
    if (FoldAzimuth(angles.Azimuth) < 0) continue;
    const std::int32_t x = PaintAzimuthToPixelX(angles.Azimuth);
    const std::int32_t y = PaintElevationToPixelY(angles.Elevation);
    AddInt32(x, reachX);
    SubInt32(x, reachX);
    AddInt32(y, reachY);
    SubInt32(y, reachY);
    index.Sorted.push_back({x, y, static_cast<std::int32_t>(i)});
  }
  std::stable_sort(index.Sorted.begin(), index.Sorted.end(),
                   [](const TMarker& a, const TMarker& b) { return a.X < b.X; });
  index.Data = points.data();
  index.Count = points.size();
  index.Valid = true;
}

void TMarkerIndex::Collect(const std::vector<TPanoPoint>& points, int view, const QRect& area, int margin,
                           std::vector<TMarker>& out) {
  out.clear();
  TViewIndex& index = Views_[view];
  if (!index.Valid || index.Data != points.data() || index.Count != points.size() ||
      points.size() < kAlwaysRebuildBelow) {
    Build(points, view);
  }
  const std::int64_t left = std::int64_t{area.left()} - margin;
  const std::int64_t right = std::int64_t{area.right()} + margin;
  const std::int64_t top = std::int64_t{area.top()} - margin;
  const std::int64_t bottom = std::int64_t{area.bottom()} + margin;
  auto it = std::lower_bound(index.Sorted.begin(), index.Sorted.end(), left,
                             [](const TMarker& m, std::int64_t x) { return m.X < x; });
  for (; it != index.Sorted.end() && it->X <= right; ++it) {
    if (it->Y >= top && it->Y <= bottom) out.push_back(*it);
  }
}
