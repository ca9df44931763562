#pragma once

#include <QPoint>
#include <qnamespace.h>
#include <array>
#include <functional>
#include <string>

#include "core/Survey.h"

class QScrollArea;
class QWidget;

// One panorama view: its scroll box, the paint box it scrolls and the magnifier beside the table.
struct TViewControls {
  QScrollArea* ScrollBox = nullptr;
  QWidget* PaintBox = nullptr;
  QWidget* Magnifier = nullptr;
};

// What the centring and the pointer handlers work on; the main window owns all of it.
struct TViewContext {
  TSurvey& Survey;
  std::array<TViewControls, 3>& Views;  // 0 station, 1 and 2 survey
  QPoint& CursorPixel;
  QPoint& DragAnchor;
  std::function<void(const std::string& text)> SetCursorLabel;
  std::function<char()> DecimalSeparator;
  // Repaints a view at once, and then its magnifier when asked, together with whatever else of the window is
  // waiting to be painted. Unset: the whole view is repainted, then the magnifier.
  std::function<void(int view, bool withMagnifier)> RepaintView;
  // Asks for a view, and then its magnifier around CursorPixel as it stands at the call, to be repainted;
  // PaintRequested then paints everything asked for at once, in one pass of painting. Unset: RepaintView.
  std::function<void(int view, bool withMagnifier)> RequestRepaint;
  std::function<void()> PaintRequested;
  // Asks for the magnifier of view to be repainted later around CursorPixel. Unset: it is repainted.
  std::function<void(int view)> MoveMagnifier;
  // Sets both scroll positions of a view, moving what it shows once. Unset: the horizontal, then the vertical.
  std::function<void(int view, int x, int y)> ScrollTo;
};

// Drag divisors: a pointer step of dx pixels scrolls the station view by dx / 1.3, a survey view by dx / 1.6.
inline constexpr Extended kDragDivisorStation = 1.3L;
inline constexpr Extended kDragDivisorSurvey = 1.6L;

// Scrolls the survey views, and the station view when includeStation is set, so that the cursor
// point stands in their middle, and repaints each view and its magnifier at once, in the order
// station, survey 1, survey 2. FCursorPixel is set per view just before its repaint and holds survey
// view 2's pixel afterwards. Raises ERangeError for a pixel or position beyond 32 bits; earlier
// views stay as set.
void CenterPanos(TViewContext& context, bool includeStation);

// A pointer move over view (0 station, 1 and 2 survey) at (x, y) in pano pixels: takes the pointed
// direction into the cursor, writes the cursor label unless Shift is held, follows with the views
// by input mode, scrolls while the left button is held and moves the magnifier to the pointer.
void PanoMouseMove(TViewContext& context, int view, Qt::KeyboardModifiers shift, Qt::MouseButtons buttons, int x,
                   int y);

// A button press on a view: the left button sets the drag anchor; others do nothing.
void PanoMouseDown(TViewContext& context, Qt::MouseButton button, int x, int y);
