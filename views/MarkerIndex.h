#pragma once

#include <QRect>
#include <array>
#include <cstdint>
#include <exception>
#include <vector>

#include "core/Survey.h"

// Pixel positions of the stored points in each view, sorted by column, so that a paint visits only
// the markers near the area it repaints. Positions follow the paint precision of the mapping rules;
// points whose folded azimuth is negative have no marker.
//
// A point whose pixel or marker extent does not fit in 32 bits ends the list of a view: the points
// before it in list order keep their markers, and the error is kept for the paint to raise once it
// has drawn them, as a paint that went through the points one by one would have stopped there.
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
  // Forgets the positions of one view only.
  void Invalidate(int view);
  // Counts the calls of Invalidate() for all views: a new value means the point list has changed.
  std::uint64_t Generation() const { return Generation_; }

  // Markers of view (0 station, 1 and 2 survey) whose centre lies within area grown by margin,
  // in no particular order. Returns the error of the point that ended the view's list (ERangeError
  // or EIntOverflow), or none when every point has its marker.
  std::exception_ptr Collect(const std::vector<TPanoPoint>& points, int view, const QRect& area, int margin,
                             std::vector<TMarker>& out);

private:
  void Build(const std::vector<TPanoPoint>& points, int view);

  struct TViewIndex {
    std::vector<TMarker> Sorted;
    std::exception_ptr Failure;
    const TPanoPoint* Data = nullptr;
    std::size_t Count = 0;
    bool Valid = false;
  };
  std::array<TViewIndex, 3> Views_;
  std::uint64_t Generation_ = 0;
};
