#include <QPainter>

#include "mainwindow/Unit1.h"
#include "platform/PaintBox.h"
#include "views/PanoPainter.h"

void TForm1::PaintView(int view, QPainter& canvas, const QRect& dirty) {
  if (FShown[view].Take(FSurvey, FMarkers.Generation())) FMarkers.Invalidate(view);
  PaintPanoView(canvas, FPanoImage[view], FShown[view].Shown(), FMarkers, view, dirty);
}

// The magnifier shows its view as displayed: drawn from the survey as the view last drew it, which
// differs from the survey now where a change has not been repainted yet.
void TForm1::PaintMagnifierOf(int view, QPainter& canvas) {
  PaintMagnifier(canvas, FViews[view].Magnifier->size(), FPanoImage[view], FShown[view].Shown(), FMarkers, view,
                 FCursorPixel);
}

void TForm1::PaintBox1Paint(QPainter& canvas, const QRect& dirty) { PaintView(0, canvas, dirty); }
void TForm1::PaintBox2Paint(QPainter& canvas, const QRect& dirty) { PaintView(1, canvas, dirty); }
void TForm1::PaintBox3Paint(QPainter& canvas, const QRect& dirty) { PaintView(2, canvas, dirty); }
void TForm1::PaintBox4Paint(QPainter& canvas, const QRect&) { PaintMagnifierOf(0, canvas); }
void TForm1::PaintBox5Paint(QPainter& canvas, const QRect&) { PaintMagnifierOf(1, canvas); }
void TForm1::PaintBox6Paint(QPainter& canvas, const QRect&) { PaintMagnifierOf(2, canvas); }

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

void TForm1::RefreshAllViews() {
  for (platform::TPaintBox* box : {PaintBox1, PaintBox2, PaintBox3, PaintBox4, PaintBox5, PaintBox6}) box->Refresh();
}
