#pragma once

#include <QRect>
#include <array>
#include <cstdint>
#include <vector>

#include "core/Survey.h"

// Pixel positions of the stored points in each view, sorted by column, so that a paint visits only
// the markers near the area it repaints. Positions follow the paint precision of the mapping rules;
// points whose folded azimuth is negative have no marker.
class TMarkerIndex {
public:
  struct TMarker {
    std::int32_t X;
    std::int32_t Y;
    std::int32_t Index;  // position in the point list
  };

  // Forgets the positions of all views; call after the point list has changed. A change of the
  // list's length or storage is noticed without it.
  void Invalidate();

  // Markers of view (0 station, 1 and 2 survey) whose centre lies within area grown by margin,
  // in no particular order. Raises ERangeError or EIntOverflow for a point whose pixel or marker
  // extent does not fit in 32 bits.
  void Collect(const std::vector<TPanoPoint>& points, int view, const QRect& area, int margin,
               std::vector<TMarker>& out);

private:
  void Build(const std::vector<TPanoPoint>& points, int view);

  struct TViewIndex {
    std::vector<TMarker> Sorted;
    const TPanoPoint* Data = nullptr;
    std::size_t Count = 0;
    bool Valid = false;
  };
  std::array<TViewIndex, 3> Views_;
};
