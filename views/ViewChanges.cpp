#include "views/ViewChanges.h"

#include "core/Errors.h"
#include "views/PanoMapping.h"
#include "views/PanoPainter.h"

namespace {

// Everything the cursor drawing of a view depends on is the same in both.
bool SameCursorDrawing(const TSurvey& a, const TSurvey& b, int view) {
  if (a.FMode != b.FMode) return false;
  const TDirection<Extended> da = CursorDirection(a.FCursor, view);
  const TDirection<Extended> db = CursorDirection(b.FCursor, view);
  if (da.Azimuth != db.Azimuth || da.Elevation != db.Elevation) return false;
  if (view == 1) return a.FAzDiff1 == b.FAzDiff1;
  if (view == 2) return a.FAzDiff2 == b.FAzDiff2;
  return true;
}

void AddCursorDrawing(QRegion& region, const TSurvey& survey, int view) {
  const TCursorLines cursor = CursorLines(survey, view);
  for (int i = 0; i < cursor.Count; ++i) region += cursor.Lines[static_cast<std::size_t>(i)];
}

// The cursor drawings of a cursor moved a few pixels lie side by side: as one rectangle they cover hardly more
// rows, and a repaint costs by the row and by the rectangle far more than by the pixel, in the window and in the
// window system alike. Drawings farther apart stay apart.
// Pixel counts in 64 bits: QRect::width() and height() are computed in int and overflow for rectangles that span
// more than 2^31 pixels, as the bounds of two drawings far apart may; the product of two spans below 2^32 fits in
// 64 bits unsigned.
std::uint64_t Area(const QRect& rect) {
  const auto width = static_cast<std::uint64_t>(std::int64_t{rect.right()} - rect.left() + 1);
  const auto height = static_cast<std::uint64_t>(std::int64_t{rect.bottom()} - rect.top() + 1);
  return width * height;
}

QRegion Merged(const QRegion& region) {
  constexpr std::uint64_t kMaxGrowth = 8;
  std::uint64_t pixels = 0;
  for (const QRect& rect : region) pixels += Area(rect);
  const QRect bounds = region.boundingRect();
  if (Area(bounds) <= kMaxGrowth * pixels) return bounds;
  return region;
}

}  // namespace

QRect WholeView() {
  return QRect(0, 0, PanoWidth, PanoHeight);
}

QRegion ViewChanges(const TShownSurvey& shown, const TSurvey& now, std::uint64_t pointsGeneration, int view) {
  const TSurvey& before = shown.Shown();
  if (!shown.SamePoints(now, pointsGeneration)) return WholeView();
  // Without points the selection colours nothing.
  if (before.FSelected != now.FSelected && !now.FPoints.empty()) return WholeView();
  if (SameCursorDrawing(before, now, view)) return QRegion();
  QRegion changed;
  try {
    AddCursorDrawing(changed, before, view);
    AddCursorDrawing(changed, now, view);
  } catch (const ERangeError&) {
    return WholeView();
  } catch (const EIntOverflow&) {
    return WholeView();
  }
  return Merged(changed);
}
