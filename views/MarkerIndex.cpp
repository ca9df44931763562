/*
 * Keeps, for each view, the pixel positions of the points sorted by column and answers which of
 * them lie in a rectangle. Collect calls Build when the stored positions cannot be relied on, then
 * searches them. An error met while building is stored and handed back by each Collect until the
 * next build.
 */
#include "views/MarkerIndex.h"

#include <algorithm>

#include "core/CheckedMath.h"
#include "core/Errors.h"
#include "views/PanoMapping.h"

namespace {

// Below this many points the positions are recomputed on every paint: cheap, and never stale.
constexpr std::size_t kAlwaysRebuildBelow = 1024;

}  // namespace

void TMarkerIndex::Invalidate() {
  for (TViewIndex& index : Views_) index.Valid = false;
  ++Generation_;
}

// Leaves Generation_ alone, because the point list itself has not changed. The view must be 0, 1
// or 2.
void TMarkerIndex::Invalidate(int view) {
  Views_[view].Valid = false;
}

void TMarkerIndex::Build(const std::vector<TPanoPoint>& points, int view) {
  TViewIndex& index = Views_[view];
  // Stays false until the end, so a build cut short by an exception is repeated by the next
  // Collect.
  index.Valid = false;
  index.Failure = nullptr;
  index.Sorted.clear();
  index.Sorted.reserve(points.size());
  // The offsets a marker is drawn with: the station circle's rectangle runs from 3 before its centre
  // to 4 after it, a survey cross reaches 5 to either side and 15 up and down.
  const std::int32_t before = view == 0 ? 3 : 5;
  const std::int32_t afterX = view == 0 ? 4 : 5;
  const std::int32_t beforeY = view == 0 ? 3 : 15;
  const std::int32_t afterY = view == 0 ? 4 : 15;
  for (std::size_t i = 0; i < points.size(); ++i) {
    try {
      const TDirection<double> angles = PointDirection(points[i], view);
      if (FoldAzimuth(angles.Azimuth) < 0) continue;
      const std::int32_t x = PaintAzimuthToPixelX(angles.Azimuth);
      const std::int32_t y = PaintElevationToPixelY(angles.Elevation);
      // The results are dropped: these four calls only raise the error when a marker's edge leaves
      // 32 bits, as for x = 2147483645 with 5 added.
      SubInt32(x, before);
      AddInt32(x, afterX);
      SubInt32(y, beforeY);
      AddInt32(y, afterY);
      index.Sorted.push_back({x, y, static_cast<std::int32_t>(i)});
    } catch (const EPanolotError&) {
      index.Failure = std::current_exception();
      break;
    }
  }
  // Stable, so markers in the same column keep their list order.
  std::stable_sort(index.Sorted.begin(), index.Sorted.end(),
                   [](const TMarker& a, const TMarker& b) { return a.X < b.X; });
  index.Data = points.data();
  index.Count = points.size();
  index.Valid = true;
}

std::exception_ptr TMarkerIndex::Collect(const std::vector<TPanoPoint>& points, int view, const QRect& area,
                                         int margin, std::vector<TMarker>& out) {
  out.clear();
  TViewIndex& index = Views_[view];
  if (!index.Valid || index.Data != points.data() || index.Count != points.size() ||
      points.size() < kAlwaysRebuildBelow) {
    Build(points, view);
  }
  // In 64 bits, so that the margin cannot overflow at the ends of the coordinate range.
  const std::int64_t left = std::int64_t{area.left()} - margin;
  const std::int64_t right = std::int64_t{area.right()} + margin;
  const std::int64_t top = std::int64_t{area.top()} - margin;
  const std::int64_t bottom = std::int64_t{area.bottom()} + margin;
  // Finds the first column not left of the area; the loop stops at the first one beyond it, and
  // only rows are tested one by one.
  auto it = std::lower_bound(index.Sorted.begin(), index.Sorted.end(), left,
                             [](const TMarker& m, std::int64_t x) { return m.X < x; });
  for (; it != index.Sorted.end() && it->X <= right; ++it) {
    if (it->Y >= top && it->Y <= bottom) out.push_back(*it);
  }
  return index.Failure;
}
