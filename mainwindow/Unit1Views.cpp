#include <QPainter>
#include <QRegion>

#include "mainwindow/Unit1.h"
#include "platform/PaintBox.h"
#include "views/PanoPainter.h"
#include "views/ViewChanges.h"

// A paint that covers every visible pixel where the survey now draws differently from what the view
// shows brings the view up to date. Any other paint draws what the view shows, so that the view never
// shows parts of two states: such a paint (the part a scroll brought into view, say) can come before
// the one for the changed pixels in the same round of painting, or the changed pixels may lie beyond it.
void TForm1::PaintView(int view, QPainter& canvas, const QRegion& dirty) {
  const QRegion changes = ViewChangesOf(view);
  const QRegion changed = changes & FViews[view].PaintBox->visibleRegion();
  if (changed.subtracted(dirty).isEmpty()) {
    if (!changes.isEmpty()) ++FShownStamp[view];
    if (FShown[view].Take(FSurvey, FMarkers.Generation())) FMarkers.Invalidate(view);
  }
  // The marks are drawn within the repainted region only, whatever their area.
  PaintPicture(canvas, FPanoImage[view], dirty);
  DrawViewMarks(canvas, FShown[view].Shown(), FMarkers, view, dirty.boundingRect());
}

QRegion TForm1::ViewChangesOf(int view) const {
  return ViewChanges(FShown[view], FSurvey, FMarkers.Generation(), view);
}

// The part of a view to repaint so that it shows the survey as it is now: where its drawing has changed and
// can be seen, or all of it when every repaint is whole. The view counts as showing the survey now from here
// on, so that a magnifier painted in the same pass, before or after the view, copies what the view will show.
QRegion TForm1::TakeViewChanges(int view) {
  platform::TPaintBox* const boxes[] = {PaintBox1, PaintBox2, PaintBox3};
  platform::TPaintBox* box = boxes[view];
  const QRegion changes = ViewChangesOf(view);
  const QRegion changed = FWholeViewRepaints ? QRegion(box->rect()) : changes & box->visibleRegion();
  if (!changes.isEmpty()) ++FShownStamp[view];
  if (FShown[view].Take(FSurvey, FMarkers.Generation())) FMarkers.Invalidate(view);
  return changed;
}

void TForm1::RepaintView(int view, bool withMagnifier) {
  platform::TPaintBox* const boxes[] = {PaintBox1, PaintBox2, PaintBox3};
  const QRegion changed = TakeViewChanges(view);
  if (withMagnifier) RequestMagnifier(view);
  boxes[view]->RepaintNow(changed);
}

// Every view's repaint paints all that waits, so that asking alone only holds when the repaints are
// painted together afterwards.
void TForm1::RequestViewRepaint(int view, bool withMagnifier) {
  if (FWholeViewRepaints) {
    RepaintView(view, withMagnifier);
    return;
  }
  FViews[view].PaintBox->update(TakeViewChanges(view));
  if (withMagnifier) RequestMagnifier(view);
}

// The magnifier is centred on the cursor pixel as it stands now, whenever its paint comes.
void TForm1::RequestMagnifier(int view) {
  TMagnifierState& magnifier = FMagnifier[static_cast<std::size_t>(view)];
  magnifier.Pixel = FCursorPixel;
  magnifier.Pending = true;
  FViews[view].Magnifier->update();
}

// After a pointer move the magnifier follows the pointer; a magnifier that shows, or is about to show,
// that very pixel of its view as the view shows it now needs no repaint.
void TForm1::MoveMagnifier(int view) {
  const TMagnifierState& magnifier = FMagnifier[static_cast<std::size_t>(view)];
  const bool same = !FWholeViewRepaints && !magnifier.Pending && magnifier.Painted &&
                    magnifier.PaintedPixel == FCursorPixel &&
                    magnifier.PaintedStamp == FShownStamp[static_cast<std::size_t>(view)] &&
                    magnifier.PaintedPicture == FPanoImage[static_cast<std::size_t>(view)].cacheKey() &&
                    ViewChangesOf(view).isEmpty();
  if (!same) RequestMagnifier(view);
}

// Whatever scrolls a view, the part that comes into view is painted from the survey now; so are the
// changed pixels, in the same round of painting.
void TForm1::ViewScrolled(int view) {
  platform::TPaintBox* const boxes[] = {PaintBox1, PaintBox2, PaintBox3};
  platform::TPaintBox* box = boxes[view];
  if (FWholeViewRepaints) {
    box->update();
    return;
  }
  const QRegion changed = ViewChangesOf(view);
  if (!changed.isEmpty()) box->update(changed);
}

// The magnifier shows its view as displayed: drawn from the survey as the view last drew it, which
// differs from the survey now where a change has not been repainted yet.
void TForm1::PaintMagnifierOf(int view, QPainter& canvas) {
  TMagnifierState& magnifier = FMagnifier[static_cast<std::size_t>(view)];
  PaintMagnifier(canvas, FViews[view].Magnifier->size(), FPanoImage[view], FShown[view].Shown(), FMarkers, view,
                 magnifier.Pixel);
  magnifier.Pending = false;
  magnifier.Painted = true;
  magnifier.PaintedPixel = magnifier.Pixel;
  magnifier.PaintedStamp = FShownStamp[static_cast<std::size_t>(view)];
  magnifier.PaintedPicture = FPanoImage[static_cast<std::size_t>(view)].cacheKey();
}

void TForm1::PaintBox1Paint(QPainter& canvas, const QRegion& dirty) { PaintView(0, canvas, dirty); }
void TForm1::PaintBox2Paint(QPainter& canvas, const QRegion& dirty) { PaintView(1, canvas, dirty); }
void TForm1::PaintBox3Paint(QPainter& canvas, const QRegion& dirty) { PaintView(2, canvas, dirty); }
void TForm1::PaintBox4Paint(QPainter& canvas, const QRegion&) { PaintMagnifierOf(0, canvas); }
void TForm1::PaintBox5Paint(QPainter& canvas, const QRegion&) { PaintMagnifierOf(1, canvas); }
void TForm1::PaintBox6Paint(QPainter& canvas, const QRegion&) { PaintMagnifierOf(2, canvas); }

void TForm1::PaintBox1MouseMove(Qt::KeyboardModifiers Shift, Qt::MouseButtons Buttons, int X, int Y) {
  PanoMouseMove(*FViewContext, 0, Shift, Buttons, X, Y);
}
void TForm1::PaintBox2MouseMove(Qt::KeyboardModifiers Shift, Qt::MouseButtons Buttons, int X, int Y) {
  PanoMouseMove(*FViewContext, 1, Shift, Buttons, X, Y);
}
void TForm1::PaintBox3MouseMove(Qt::KeyboardModifiers Shift, Qt::MouseButtons Buttons, int X, int Y) {
  PanoMouseMove(*FViewContext, 2, Shift, Buttons, X, Y);
}

void TForm1::PaintBox1MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, int X, int Y) {
  PanoMouseDown(*FViewContext, Button, X, Y);
}
void TForm1::PaintBox2MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, int X, int Y) {
  PanoMouseDown(*FViewContext, Button, X, Y);
}
void TForm1::PaintBox3MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, int X, int Y) {
  PanoMouseDown(*FViewContext, Button, X, Y);
}

void TForm1::CenterPanos(bool includeStation) {
  ::CenterPanos(*FViewContext, includeStation);
}

// All six in one pass of painting: the magnifiers share the cursor pixel and copy the views as repainted.
void TForm1::RefreshAllViews() {
  platform::TPaintBox* const boxes[] = {PaintBox1, PaintBox2, PaintBox3};
  for (int view = 0; view < 3; ++view) boxes[view]->update(TakeViewChanges(view));
  for (int view = 0; view < 3; ++view) RequestMagnifier(view);
  PaintBox1->RepaintNow(QRegion());
}
