#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <array>

#include "core/Survey.h"
#include "views/MarkerIndex.h"

// Colours of the views.
inline const QColor kMarkRed(255, 0, 0);
inline const QColor kMarkAqua(0, 255, 255);
inline const QColor kMarkGrey(128, 128, 128);
// Where no picture is drawn.
inline const QColor kViewBackground(240, 240, 240);

// Side length of the square a magnifier enlarges, centred on the cursor pixel.
inline constexpr int kMagnifierSource = 64;

// Azimuth differences from 10 to 170 degrees draw the survey aiming line red, others grey.
inline constexpr Extended kAimLowDegrees = 10;
inline constexpr Extended kAimHighDegrees = 170;

// The cursor drawing of a view (0 station, 1 and 2 survey) by input mode: the cross, or the aiming line
// with its tick, as Count (0 or 2) one-pixel-wide rectangles of view pixels in one colour. Raises
// ERangeError or EIntOverflow for a pixel that does not fit in 32 bits.
struct TCursorLines {
  QColor Colour;
  std::array<QRect, 2> Lines{};
  int Count = 0;
};
TCursorLines CursorLines(const TSurvey& survey, int view);

// Draws the stored-point markers of a view (0 station, 1 and 2 survey) and, by input mode, the
// cursor cross or aiming line, for the part of the view within area. Markers come first, so the
// cursor drawing lies on top. A line from A to B covers A but not B. Raises ERangeError or
// EIntOverflow for a pixel that does not fit in 32 bits, wherever the point lies: the markers of the
// points before it in list order are drawn, the rest and the cursor drawing are not.
void DrawViewMarks(QPainter& canvas, const TSurvey& survey, TMarkerIndex& markers, int view, const QRect& area);

// Draws the picture unscaled at (0, 0) within region, and the view's background where the picture does not reach.
void PaintPicture(QPainter& canvas, const QImage& picture, const QRegion& region);

// Draws a view as displayed within area: the picture (PaintPicture), then the marks.
void PaintPanoView(QPainter& canvas, const QImage& picture, const TSurvey& survey, TMarkerIndex& markers, int view,
                   const QRect& area);

// Draws a magnifier of the given size: the 64 x 64 square around cursorPixel of the view as it is
// drawn from survey, enlarged by pixel replication; outside the picture the view's background. Where
// the view's drawing stops at a range error, the magnifier shows what was drawn up to there; it raises
// only when the square itself does not fit in 32 bits.
void PaintMagnifier(QPainter& canvas, const QSize& size, const QImage& picture, const TSurvey& survey,
                    TMarkerIndex& markers, int view, QPoint cursorPixel);
