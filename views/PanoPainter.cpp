#include "views/PanoPainter.h"

#include <cmath>
#include <vector>

#include "core/CheckedMath.h"
#include "views/PanoMapping.h"

namespace {

// Markers reach at most 15 pixels (survey crosses) plus one for the 2-pixel pen.
constexpr int kMarkerMargin = 16;

constexpr int kCrossHalf = 10;
constexpr int kSurveyMarkHalfWidth = 5;
constexpr int kSurveyMarkHalfHeight = 15;
constexpr int kTickHalf = 5;

// Rectangles of solid colour that make up the lines; drawn in one call per colour.
using TRects = std::vector<QRect>;

// Line from (x1, y) to (x2, y), x1 < x2, covering x1 but not x2; a pen of width w covers the rows
// y - w/2 .. y - w/2 + w - 1.
void AddHLine(TRects& rects, std::int32_t x1, std::int32_t x2, std::int32_t y, int width) {
  rects.emplace_back(x1, SubInt32(y, width / 2), SubInt32(x2, x1), width);
}

void AddVLine(TRects& rects, std::int32_t x, std::int32_t y1, std::int32_t y2, int width) {
  rects.emplace_back(SubInt32(x, width / 2), y1, width, SubInt32(y2, y1));
}

// Outline of the ellipse inscribed in (x-3, y-3)..(x+4, y+4), right and bottom exclusive:
// a circle 7 pixels across centred on (x, y).
void AddStationCircle(TRects& rects, std::int32_t x, std::int32_t y) {
  rects.emplace_back(x - 1, y - 3, 3, 1);
  rects.emplace_back(x - 1, y + 3, 3, 1);
  rects.emplace_back(x - 3, y - 1, 1, 3);
  rects.emplace_back(x + 3, y - 1, 1, 3);
  rects.emplace_back(x - 2, y - 2, 1, 1);
  rects.emplace_back(x + 2, y - 2, 1, 1);
  rects.emplace_back(x - 2, y + 2, 1, 1);
  rects.emplace_back(x + 2, y + 2, 1, 1);
}

void AddSurveyCross(TRects& rects, std::int32_t x, std::int32_t y, int width) {
  AddHLine(rects, x - kSurveyMarkHalfWidth, x + kSurveyMarkHalfWidth, y, width);
  AddVLine(rects, x, y - kSurveyMarkHalfHeight, y + kSurveyMarkHalfHeight, width);
}

void AddCursorCross(TRects& rects, std::int32_t x, std::int32_t y) {
  AddHLine(rects, SubInt32(x, kCrossHalf), AddInt32(x, kCrossHalf), y, 1);
  AddVLine(rects, x, SubInt32(y, kCrossHalf), AddInt32(y, kCrossHalf), 1);
}

void FillRects(QPainter& canvas, const TRects& rects, const QColor& colour) {
  if (rects.empty()) return;
  canvas.setPen(Qt::NoPen);
  canvas.setBrush(colour);
  canvas.drawRects(rects.data(), static_cast<int>(rects.size()));
}

struct TCursorAngles {
  Extended Azimuth;
  Extended Elevation;
};

TCursorAngles CursorInView(const TSurvey& survey, int view) {
  const TCursorPoint& c = survey.FCursor;
  switch (view) {
    case 0: return {c.P0a, c.P0e};
    case 1: return {c.P1a, c.P1e};
    default: return {c.P2a, c.P2e};
  }
}

void DrawStoredMarkers(QPainter& canvas, const TSurvey& survey, TMarkerIndex& markers, int view, const QRect& area) {
  thread_local std::vector<TMarkerIndex::TMarker> found;
  thread_local TRects before, selected, after;
  markers.Collect(survey.FPoints, view, area, kMarkerMargin, found);
  before.clear();
  selected.clear();
  after.clear();
  // Station markers and survey view 1 use a 1-pixel pen, survey view 2 a 2-pixel pen.
  const int width = view == 2 ? 2 : 1;
  for (const TMarkerIndex::TMarker& m : found) {
    TRects& target = m.Index < survey.FSelected ? before : m.Index == survey.FSelected ? selected : after;
    if (view == 0) {
      AddStationCircle(target, m.X, m.Y);
    } else {
      AddSurveyCross(target, m.X, m.Y, width);
    }
  }
  // Drawing in list order: the aqua markers before the selected one, the red one, the rest.
  FillRects(canvas, before, kMarkAqua);
  FillRects(canvas, selected, kMarkRed);
  FillRects(canvas, after, kMarkAqua);
}

void DrawCursor(QPainter& canvas, const TSurvey& survey, int view) {
  const TInputMode mode = survey.FMode;
  const bool crossMode = view == 0   ? (mode == imPoint || mode == imP0zuP1 || mode == imP0zuP2)
                         : view == 1 ? mode == imP1zuP0
                                     : mode == imP2zuP0;
  const bool aimingLine = view != 0 && mode == imPoint;
  if (!crossMode && !aimingLine) return;

  const TCursorAngles angles = CursorInView(survey, view);
  const std::int32_t x = PaintAzimuthToPixelX(static_cast<double>(angles.Azimuth));
  const std::int32_t y = PaintElevationToPixelY(static_cast<double>(angles.Elevation));
  TRects rects;
  QColor colour = kMarkRed;
  if (crossMode) {
    AddCursorCross(rects, x, y);
  } else {
    const Extended diff = std::fabs(view == 1 ? survey.FAzDiff1 : survey.FAzDiff2);
    if (diff < kAimLowDegrees || diff > kAimHighDegrees) colour = kMarkGrey;
    // The whole height of the view, whatever the elevation, and a short tick at the elevation.
    AddVLine(rects, x, 0, PanoHeight, 1);
    AddHLine(rects, SubInt32(x, kTickHalf), AddInt32(x, kTickHalf), y, 1);
  }
  FillRects(canvas, rects, colour);
}

}  // namespace

void DrawViewMarks(QPainter& canvas, const TSurvey& survey, TMarkerIndex& markers, int view, const QRect& area) {
  DrawStoredMarkers(canvas, survey, markers, view, area);
  DrawCursor(canvas, survey, view);
}

void PaintPanoView(QPainter& canvas, const QImage& picture, const TSurvey& survey, TMarkerIndex& markers, int view,
                   const QRect& area) {
  const QRect covered = picture.isNull() ? QRect() : area.intersected(picture.rect());
  if (covered.isEmpty()) {
    canvas.fillRect(area, kViewBackground);
  } else {
    canvas.drawImage(covered.topLeft(), picture, covered);
    if (covered != area) {
      const QRegion rest = QRegion(area).subtracted(QRegion(covered));
      for (const QRect& r : rest) canvas.fillRect(r, kViewBackground);
    }
  }
  DrawViewMarks(canvas, survey, markers, view, area);
}

void PaintMagnifier(QPainter& canvas, const QSize& size, const QImage& picture, const TSurvey& survey,
                    TMarkerIndex& markers, int view, QPoint cursorPixel) {
  constexpr int half = kMagnifierSource / 2;
  const QRect source(SubInt32(cursorPixel.x(), half), SubInt32(cursorPixel.y(), half), kMagnifierSource,
                     kMagnifierSource);
  AddInt32(cursorPixel.x(), half);
  AddInt32(cursorPixel.y(), half);
  QImage tile(kMagnifierSource, kMagnifierSource, QImage::Format_RGB32);
  {
    QPainter tilePainter(&tile);
    tilePainter.translate(-source.left(), -source.top());
    PaintPanoView(tilePainter, picture, survey, markers, view, source);
  }
  // Without smooth transformation Qt scales by repeating pixels.
  canvas.drawImage(QRect(QPoint(0, 0), size), tile);
}
