#include "views/PanoViews.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include "core/CheckedMath.h"
#include "core/LabelTexts.h"
#include "core/Projection.h"
#include "views/PanoMapping.h"

namespace {

// Unrounded pixel minus half the client size, not below 0.
Extended CentredPosition(Extended pixel, int clientSize) {
  const Extended position = pixel - static_cast<Extended>(clientSize) / 2;
  return position < 0 ? 0 : position;
}

void RepaintView(TViewContext& context, int view, bool withMagnifier) {
  if (context.RepaintView) {
    context.RepaintView(view, withMagnifier);
    return;
  }
  context.Views[view].PaintBox->repaint();
  if (withMagnifier) context.Views[view].Magnifier->repaint();
}

// Asks for the repaint, or repaints at once when the context cannot ask: PaintRequested paints it then.
void RequestRepaint(TViewContext& context, int view, bool withMagnifier) {
  if (context.RequestRepaint) {
    context.RequestRepaint(view, withMagnifier);
    return;
  }
  RepaintView(context, view, withMagnifier);
}

void PaintRequested(TViewContext& context) {
  if (context.PaintRequested) context.PaintRequested();
}

// Returns true when the position changed.
bool DragStep(QScrollBar* bar, std::int32_t delta, Extended divisor) {
  const std::int32_t step = RoundToInt32(static_cast<Extended>(delta) / divisor);
  const int before = bar->value();
  bar->setValue(AddInt32(before, step));
  return bar->value() != before;
}

void CenterViews(TViewContext& context, bool includeStation);

}  // namespace

void CenterPanos(TViewContext& context, bool includeStation) {
  try {
    CenterViews(context, includeStation);
  } catch (...) {
    // The views centred before the fault show their new place at once all the same.
    PaintRequested(context);
    throw;
  }
  PaintRequested(context);
}

namespace {

void CenterViews(TViewContext& context, bool includeStation) {
  for (int view = 0; view < 3; ++view) {
    const TViewControls& controls = context.Views[view];
    const TDirection<Extended> angles = CursorDirection(context.Survey.FCursor, view);
    const bool scroll = view != 0 || includeStation;

    const Extended columns = FoldAzimuth(angles.Azimuth) * PixelsPerDegree;
    context.CursorPixel.setX(RoundToInt32(columns));
    const Extended sx = CentredPosition(columns, controls.ScrollBox->viewport()->width());
    const bool together = scroll && context.ScrollTo;
    if (scroll && !together) controls.ScrollBox->horizontalScrollBar()->setValue(RoundToInt32(sx));

    const Extended rows = (90 - angles.Elevation) * PixelsPerDegree;
    std::int32_t row = 0;
    try {
      row = RoundToInt32(rows);
    } catch (...) {
      // The horizontal position is set before the row is found to be out of range, both ways.
      if (together) context.ScrollTo(view, RoundToInt32(sx), controls.ScrollBox->verticalScrollBar()->value());
      throw;
    }
    context.CursorPixel.setY(row);
    const Extended sy = CentredPosition(rows, controls.ScrollBox->viewport()->height());
    if (together) {
      context.ScrollTo(view, RoundToInt32(sx), RoundToInt32(sy));
    } else if (scroll) {
      controls.ScrollBox->verticalScrollBar()->setValue(RoundToInt32(sy));
    }

    // The magnifier reads the cursor pixel, which the next view overwrites: both repaints must be
    // done, or asked for, before going on.
    RequestRepaint(context, view, true);
  }
}

}  // namespace

void PanoMouseMove(TViewContext& context, int view, Qt::KeyboardModifiers shift, Qt::MouseButtons buttons, int x,
                   int y) {
  TSurvey& survey = context.Survey;
  const TViewControls& controls = context.Views[view];
  const Extended azimuth = PixelXToAzimuth(x);
  const Extended elevation = PixelYToElevation(y);
  const bool keepLabel = shift.testFlag(Qt::ShiftModifier);

  if (view == 0) {
    survey.FCursor.P0a = azimuth;
    survey.FCursor.P0e = elevation;
    if (!keepLabel) context.SetCursorLabel(CursorStationText(survey, context.DecimalSeparator(), false));
    if (survey.FMode == imPoint) {
      ComputeSurveyAngles(survey);
      CenterPanos(context, false);
    } else if (survey.FMode == imP0zuP1 || survey.FMode == imP0zuP2) {
      RepaintView(context, view, true);
    }
  } else {
    const char sep = context.DecimalSeparator();
    if (view == 1) {
      survey.FCursor.P1a = azimuth;
      survey.FCursor.P1e = elevation;
      if (!keepLabel) context.SetCursorLabel(CursorSurvey1Text(survey, sep));
    } else {
      survey.FCursor.P2a = azimuth;
      survey.FCursor.P2e = elevation;
      if (!keepLabel) context.SetCursorLabel(CursorSurvey2Text(survey, sep));
    }
    const TInputMode aimingMode = view == 1 ? imP1zuP0 : imP2zuP0;
    if (survey.FMode == aimingMode) {
      RepaintView(context, view, true);
    }
  }

  if (buttons.testFlag(Qt::LeftButton)) {
    const Extended divisor = view == 0 ? kDragDivisorStation : kDragDivisorSurvey;
    bool scrolled = DragStep(controls.ScrollBox->horizontalScrollBar(), SubInt32(x, context.DragAnchor.x()), divisor);
    scrolled = DragStep(controls.ScrollBox->verticalScrollBar(), SubInt32(y, context.DragAnchor.y()), divisor) ||
               scrolled;
    context.DragAnchor = QPoint(x, y);
    // The view shows the scrolled part before its magnifier copies from it.
    if (scrolled) RepaintView(context, view, false);
  }

  context.CursorPixel = QPoint(x, y);
  if (context.MoveMagnifier) {
    context.MoveMagnifier(view);
  } else {
    controls.Magnifier->update();
  }
}

void PanoMouseDown(TViewContext& context, Qt::MouseButton button, int x, int y) {
  if (button == Qt::LeftButton) context.DragAnchor = QPoint(x, y);
}
