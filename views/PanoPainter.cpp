#include "views/PanoPainter.h"

#include <QPaintEngine>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "core/CheckedMath.h"
#include "core/Errors.h"
#include "views/PanoMapping.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PANOLOT_HAVE_SSE2 1
#endif

namespace {

// Writes a row of pixels into a window's pixels without reading their cache lines first. The X server reads
// the window's pixels after every move; taking those lines back for writing costs more than the writing.
// StorePixelsDone follows the last row, before the pixels are handed on.
void StorePixels(QRgb* to, const QRgb* from, int count) {
#ifdef PANOLOT_HAVE_SSE2
  int x = 0;
  for (; x < count && (reinterpret_cast<std::uintptr_t>(to + x) & 15) != 0; ++x) to[x] = from[x];
  for (; x + 4 <= count; x += 4)
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + x), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x)));
  for (; x < count; ++x) to[x] = from[x];
#else
  std::memcpy(to, from, static_cast<std::size_t>(count) * sizeof(QRgb));
#endif
}

void StorePixelsDone() {
#ifdef PANOLOT_HAVE_SSE2
  _mm_sfence();
#endif
}

// Asks for the first and last byte of a row part ahead of its use.
void PrefetchBytes(const void* from, std::size_t bytes) {
#ifdef PANOLOT_HAVE_SSE2
  _mm_prefetch(static_cast<const char*>(from), _MM_HINT_T0);
  _mm_prefetch(static_cast<const char*>(from) + bytes - 1, _MM_HINT_T0);
#else
  (void)from;
  (void)bytes;
#endif
}

// Markers reach at most 15 pixels (survey crosses) plus one for the 2-pixel pen.
constexpr int kMarkerMargin = 16;

constexpr int kCrossHalf = 10;
constexpr int kSurveyMarkHalfWidth = 5;
constexpr int kSurveyMarkHalfHeight = 15;
constexpr int kTickHalf = 5;

// The outline of the ellipse inscribed in (x-3, y-3)..(x+4, y+4), right and bottom exclusive: a circle 7 pixels
// across centred on (x, y), as offsets from its centre.
constexpr int kCircleReach = 3;
constexpr int kStationCircle[][2] = {{-1, -3}, {0, -3}, {1, -3}, {-2, -2}, {2, -2}, {-3, -1}, {3, -1}, {-3, 0},
                                     {3, 0},   {-3, 1}, {3, 1},  {-2, 2},  {2, 2},  {-1, 3},  {0, 3},  {1, 3}};

// The 32-bit pixels a painter draws into, where it paints straight into an image with nothing but a whole-pixel
// offset, and the part of them it may change: its system clip (a widget's repainted region), its own clip and
// the given area, in device pixels. Bits stays null where the painter must do the drawing itself.
struct TDirectPixels {
  uchar* Bits = nullptr;
  qsizetype BytesPerLine = 0;
  std::int64_t OffsetX = 0;
  std::int64_t OffsetY = 0;
  std::vector<QRect> Clip;

  TDirectPixels(const QPainter& canvas, const QRegion& area) {
    QPaintEngine* engine = canvas.paintEngine();
    if (engine == nullptr || engine->type() != QPaintEngine::Raster || canvas.opacity() != 1 ||
        canvas.compositionMode() != QPainter::CompositionMode_SourceOver) {
      return;
    }
    QPaintDevice* device = engine->paintDevice();
    if (device == nullptr || device->devType() != QInternal::Image) return;
    auto* image = static_cast<QImage*>(device);
    const QImage::Format format = image->format();
    // Opaque colours have the same 32-bit value in these three formats.
    if ((format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
         format != QImage::Format_ARGB32_Premultiplied) ||
        !image->isDetached() || image->devicePixelRatio() != 1) {
      return;
    }
    const QTransform transform = canvas.deviceTransform();
    if (transform.type() > QTransform::TxTranslate || transform.dx() != std::trunc(transform.dx()) ||
        transform.dy() != std::trunc(transform.dy()) || std::fabs(transform.dx()) > 1e9 ||
        std::fabs(transform.dy()) > 1e9) {
      return;
    }
    const QPoint offset(static_cast<int>(transform.dx()), static_cast<int>(transform.dy()));
    // A widget's painter carries the region being repainted as its system clip; an image's has none.
    QRegion region = engine->systemClip();
    region = region.isEmpty() ? QRegion(image->rect()) : region.intersected(image->rect());
    if (canvas.hasClipping()) region &= canvas.clipRegion().translated(offset);
    region &= area.translated(offset);
    Clip.assign(region.begin(), region.end());
    OffsetX = offset.x();
    OffsetY = offset.y();
    BytesPerLine = image->bytesPerLine();
    Bits = image->bits();
  }

  QRgb* Line(std::int64_t row) const { return reinterpret_cast<QRgb*>(Bits + row * BytesPerLine); }
};

// Solid rectangles in view pixels, drawn onto a canvas in the order given. Where the canvas paints straight into
// 32-bit pixels with nothing but a whole-pixel offset, they are written into those pixels, within the region being
// painted: the painter's cost per rectangle is many times that of the few pixels a marker covers, and a view may
// show thousands of markers. Otherwise they go through the painter, collected per colour.
class TMarkCanvas {
public:
  // Draws within area (view pixels) only.
  TMarkCanvas(QPainter& canvas, const QRect& area) : Canvas_(canvas), Area_(area), Pixels_(canvas, area) {}
  // Whatever was collected is drawn, also when a range error ends the drawing early.
  ~TMarkCanvas() { Flush(); }
  TMarkCanvas(const TMarkCanvas&) = delete;
  TMarkCanvas& operator=(const TMarkCanvas&) = delete;

  void SetColour(const QColor& colour) {
    if (colour == Colour_) return;
    Flush();
    Colour_ = colour;
    Pixel_ = colour.rgb();
  }

  // The rectangle w x h (both above 0) from (x, y).
  void Fill(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    if (Pixels_.Bits == nullptr) {
      const QRect inside = Area_.intersected(QRect(x, y, w, h));
      if (!inside.isEmpty()) Pending_.push_back(inside);
      return;
    }
    const std::int64_t left = std::int64_t{x} + Pixels_.OffsetX;
    const std::int64_t top = std::int64_t{y} + Pixels_.OffsetY;
    for (const QRect& clip : Pixels_.Clip) {
      const std::int64_t l = std::max<std::int64_t>(left, clip.left());
      const std::int64_t r = std::min<std::int64_t>(left + w, std::int64_t{clip.right()} + 1);
      const std::int64_t t = std::max<std::int64_t>(top, clip.top());
      const std::int64_t b = std::min<std::int64_t>(top + h, std::int64_t{clip.bottom()} + 1);
      for (std::int64_t row = t; row < b && l < r; ++row) std::fill(Line(row) + l, Line(row) + r, Pixel_);
    }
  }

  // The station marker centred on (x, y).
  void StationCircle(std::int32_t x, std::int32_t y) {
    if (Pixels_.Bits != nullptr) {
      const std::int64_t cx = std::int64_t{x} + Pixels_.OffsetX;
      const std::int64_t cy = std::int64_t{y} + Pixels_.OffsetY;
      for (const QRect& clip : Pixels_.Clip) {
        // Most markers lie wholly inside the painted region; their pixels need no clipping.
        if (cx - kCircleReach >= clip.left() && cx + kCircleReach <= clip.right() && cy - kCircleReach >= clip.top() &&
            cy + kCircleReach <= clip.bottom()) {
          for (const auto& [dx, dy] : kStationCircle) Line(cy + dy)[cx + dx] = Pixel_;
          return;
        }
      }
    }
    Fill(x - 1, y - 3, 3, 1);
    Fill(x - 1, y + 3, 3, 1);
    Fill(x - 3, y - 1, 1, 3);
    Fill(x + 3, y - 1, 1, 3);
    Fill(x - 2, y - 2, 1, 1);
    Fill(x + 2, y - 2, 1, 1);
    Fill(x - 2, y + 2, 1, 1);
    Fill(x + 2, y + 2, 1, 1);
  }

private:
  QRgb* Line(std::int64_t row) const { return Pixels_.Line(row); }

  void Flush() {
    if (Pending_.empty()) return;
    Canvas_.setPen(Qt::NoPen);
    Canvas_.setBrush(Colour_);
    Canvas_.drawRects(Pending_.data(), static_cast<int>(Pending_.size()));
    Pending_.clear();
  }

  QPainter& Canvas_;
  QRect Area_;
  QColor Colour_ = kMarkAqua;
  QRgb Pixel_ = kMarkAqua.rgb();
  std::vector<QRect> Pending_;
  TDirectPixels Pixels_;
};

// Line from (x1, y) to (x2, y), x1 < x2, covering x1 but not x2; a pen of width w covers the rows
// y - w/2 .. y - w/2 + w - 1.
void AddHLine(TMarkCanvas& marks, std::int32_t x1, std::int32_t x2, std::int32_t y, int width) {
  marks.Fill(x1, SubInt32(y, width / 2), SubInt32(x2, x1), width);
}

void AddVLine(TMarkCanvas& marks, std::int32_t x, std::int32_t y1, std::int32_t y2, int width) {
  marks.Fill(SubInt32(x, width / 2), y1, width, SubInt32(y2, y1));
}

void AddSurveyCross(TMarkCanvas& marks, std::int32_t x, std::int32_t y, int width) {
  AddHLine(marks, x - kSurveyMarkHalfWidth, x + kSurveyMarkHalfWidth, y, width);
  AddVLine(marks, x, y - kSurveyMarkHalfHeight, y + kSurveyMarkHalfHeight, width);
}


void DrawStoredMarkers(TMarkCanvas& marks, const TSurvey& survey, TMarkerIndex& markers, int view, const QRect& area) {
  thread_local std::vector<TMarkerIndex::TMarker> found;
  // A point beyond 32 bits ends the list: the markers before it are drawn, then its error is raised.
  const std::exception_ptr failure = markers.Collect(survey.FPoints, view, area, kMarkerMargin, found);
  // Station markers and survey view 1 use a 1-pixel pen, survey view 2 a 2-pixel pen.
  const int width = view == 2 ? 2 : 1;
  auto draw = [&](const TMarkerIndex::TMarker& m) {
    if (view == 0) {
      marks.StationCircle(m.X, m.Y);
    } else {
      AddSurveyCross(marks, m.X, m.Y, width);
    }
  };
  // In list order every marker but the selected one is aqua, so only the selected one's place in the order
  // counts: those before it, the red one, those after it.
  const std::int32_t selected = survey.FSelected;
  marks.SetColour(kMarkAqua);
  for (const TMarkerIndex::TMarker& m : found)
    if (m.Index < selected) draw(m);
  marks.SetColour(kMarkRed);
  for (const TMarkerIndex::TMarker& m : found)
    if (m.Index == selected) draw(m);
  marks.SetColour(kMarkAqua);
  for (const TMarkerIndex::TMarker& m : found)
    if (m.Index > selected) draw(m);
  if (failure) std::rethrow_exception(failure);
}

void DrawCursor(TMarkCanvas& marks, const TSurvey& survey, int view) {
  const TCursorLines cursor = CursorLines(survey, view);
  if (cursor.Count == 0) return;
  marks.SetColour(cursor.Colour);
  for (int i = 0; i < cursor.Count; ++i) {
    const QRect& line = cursor.Lines[static_cast<std::size_t>(i)];
    marks.Fill(line.x(), line.y(), line.width(), line.height());
  }
}

}  // namespace

TCursorLines CursorLines(const TSurvey& survey, int view) {
  const TInputMode mode = survey.FMode;
  const bool crossMode = view == 0   ? (mode == imPoint || mode == imP0zuP1 || mode == imP0zuP2)
                         : view == 1 ? mode == imP1zuP0
                                     : mode == imP2zuP0;
  const bool aimingLine = view != 0 && mode == imPoint;
  if (!crossMode && !aimingLine) return {};

  const TDirection<Extended> angles = CursorDirection(survey.FCursor, view);
  const std::int32_t x = PaintAzimuthToPixelX(static_cast<double>(angles.Azimuth));
  const std::int32_t y = PaintElevationToPixelY(static_cast<double>(angles.Elevation));
  TCursorLines cursor;
  cursor.Count = 2;
  if (crossMode) {
    // From x - 10 to x + 10 and from y - 10 to y + 10, the far ends not covered.
    const std::int32_t left = SubInt32(x, kCrossHalf);
    const std::int32_t top = SubInt32(y, kCrossHalf);
    AddInt32(x, kCrossHalf);
    AddInt32(y, kCrossHalf);
    cursor.Colour = kMarkRed;
    cursor.Lines = {QRect(left, y, 2 * kCrossHalf, 1), QRect(x, top, 1, 2 * kCrossHalf)};
    return cursor;
  }
  const Extended diff = std::fabs(view == 1 ? survey.FAzDiff1 : survey.FAzDiff2);
  cursor.Colour = diff < kAimLowDegrees || diff > kAimHighDegrees ? kMarkGrey : kMarkRed;
  // The whole height of the view, whatever the elevation, and a short tick at the elevation.
  const std::int32_t tickLeft = SubInt32(x, kTickHalf);
  AddInt32(x, kTickHalf);
  cursor.Lines = {QRect(x, 0, 1, PanoHeight), QRect(tickLeft, y, 2 * kTickHalf, 1)};
  return cursor;
}

void DrawViewMarks(QPainter& canvas, const TSurvey& survey, TMarkerIndex& markers, int view, const QRect& area) {
  TMarkCanvas marks(canvas, area);
  DrawStoredMarkers(marks, survey, markers, view, area);
  DrawCursor(marks, survey, view);
}

void PaintPicture(QPainter& canvas, const QImage& picture, const QRegion& region) {
  // The parts a view repaints after a move are a few pixels wide and hundreds high: the painter's cost per row
  // is many times that of copying the row's pixels. The picture's pixels are opaque, as the view's are.
  if (picture.format() == QImage::Format_RGB32 && picture.devicePixelRatio() == 1 &&
      picture.rect().contains(region.boundingRect())) {
    const TDirectPixels pixels(canvas, region);
    if (pixels.Bits != nullptr) {
      for (const QRect& clip : pixels.Clip) {
        const std::size_t bytes = static_cast<std::size_t>(clip.width()) * sizeof(QRgb);
        const int left = clip.left() - static_cast<int>(pixels.OffsetX);
        const int top = clip.top() - static_cast<int>(pixels.OffsetY);
        // The rows lie a panorama row apart, each in memory of its own: asking for them a few rows ahead lets
        // their waits overlap.
        constexpr int kRowsAhead = 8;
        const auto source = [&](int row) {
          return reinterpret_cast<const QRgb*>(picture.constScanLine(top + row)) + left;
        };
        for (int row = 0; row < std::min(kRowsAhead, clip.height()); ++row) PrefetchBytes(source(row), bytes);
        for (int row = 0; row < clip.height(); ++row) {
          if (row + kRowsAhead < clip.height()) PrefetchBytes(source(row + kRowsAhead), bytes);
          std::memcpy(pixels.Line(std::int64_t{clip.top()} + row) + clip.left(), source(row), bytes);
        }
      }
      return;
    }
  }
  // Part by part: clipped to one rectangle the painter copies the picture row by row; clipped to several, it
  // goes the slow way of spans.
  const bool parts = region.rectCount() > 1;
  if (parts) canvas.save();
  for (const QRect& area : region) {
    if (parts) canvas.setClipRect(area);
    const QRect covered = picture.isNull() ? QRect() : area.intersected(picture.rect());
    if (covered.isEmpty()) {
      canvas.fillRect(area, kViewBackground);
      continue;
    }
    canvas.drawImage(covered.topLeft(), picture, covered);
    if (covered != area) {
      const QRegion rest = QRegion(area).subtracted(QRegion(covered));
      for (const QRect& r : rest) canvas.fillRect(r, kViewBackground);
    }
  }
  if (parts) canvas.restore();
}

void PaintPanoView(QPainter& canvas, const QImage& picture, const TSurvey& survey, TMarkerIndex& markers, int view,
                   const QRect& area) {
  PaintPicture(canvas, picture, area);
  DrawViewMarks(canvas, survey, markers, view, area);
}

void PaintMagnifier(QPainter& canvas, const QSize& size, const QImage& picture, const TSurvey& survey,
                    TMarkerIndex& markers, int view, QPoint cursorPixel) {
  constexpr int half = kMagnifierSource / 2;
  // Both ends of the square are checked before the rectangle, which computes its far edge in int, is made.
  AddInt32(cursorPixel.x(), half);
  AddInt32(cursorPixel.y(), half);
  const QRect source(SubInt32(cursorPixel.x(), half), SubInt32(cursorPixel.y(), half), kMagnifierSource,
                     kMagnifierSource);
  if (size.isEmpty()) return;
  // The magnifiers repaint on every pointer move: their tile, with its paint engine, is kept from one paint to
  // the next, to the end of the program (painting happens in the GUI thread only).
  static QImage& tile = *new QImage(kMagnifierSource, kMagnifierSource, QImage::Format_RGB32);
  if (tile.isNull()) throw std::bad_alloc();
  {
    QPainter tilePainter(&tile);
    tilePainter.translate(-static_cast<qreal>(source.left()), -static_cast<qreal>(source.top()));
    try {
      PaintPanoView(tilePainter, picture, survey, markers, view, source);
    } catch (const ERangeError&) {
      // The view stopped at the same place and shows what it drew so far; the error is the view's to report.
    } catch (const EIntOverflow&) {
    }
  }
  // Every magnifier pixel shows the tile pixel under its centre, so each tile pixel appears whole and
  // unblended, and the cursor pixel sits in the middle.
  const int width = size.width();
  const int height = size.height();
  // The tile column under each magnifier column and the tile row under each magnifier row, worked out once for
  // each size: a division per pixel costs more than the rest of the enlarging.
  const auto sourceIndices = [](int count) {
    std::vector<int> indices(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
      indices[static_cast<std::size_t>(i)] =
          static_cast<int>((2 * std::int64_t{i} + 1) * kMagnifierSource / (2 * std::int64_t{count}));
    return indices;
  };
  thread_local std::vector<int> columns;
  thread_local std::vector<int> rows;
  if (columns.size() != static_cast<std::size_t>(width)) columns = sourceIndices(width);
  if (rows.size() != static_cast<std::size_t>(height)) rows = sourceIndices(height);
  const auto tileRowOf = [&](int j) { return rows[static_cast<std::size_t>(j)]; };
  const auto tileRow = [&](int j) { return reinterpret_cast<const QRgb*>(tile.constScanLine(tileRowOf(j))); };
  const QRect whole(QPoint(0, 0), size);
  const TDirectPixels pixels(canvas, whole);
  if (pixels.Bits != nullptr) {
    for (const QRect& clip : pixels.Clip) {
      const int left = clip.left() - static_cast<int>(pixels.OffsetX);
      const int top = clip.top() - static_cast<int>(pixels.OffsetY);
      const int* const column = columns.data() + left;
      // Each tile row is enlarged once and written to the one or two window rows that show it.
      thread_local std::vector<QRgb> enlarged;
      enlarged.resize(static_cast<std::size_t>(clip.width()));
      int enlargedRow = -1;
      for (int y = 0; y < clip.height(); ++y) {
        if (tileRowOf(top + y) != enlargedRow) {
          enlargedRow = tileRowOf(top + y);
          const QRgb* from = tileRow(top + y);
          for (int x = 0; x < clip.width(); ++x) enlarged[static_cast<std::size_t>(x)] = from[column[x]];
        }
        StorePixels(pixels.Line(std::int64_t{clip.top()} + y) + clip.left(), enlarged.data(), clip.width());
      }
    }
    StorePixelsDone();
    return;
  }
  thread_local std::vector<QRgb> enlargedBuffer;
  enlargedBuffer.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  QRgb* to = enlargedBuffer.data();
  for (int j = 0; j < height; ++j, to += width) {
    const QRgb* from = tileRow(j);
    for (int i = 0; i < width; ++i) to[i] = from[columns[static_cast<std::size_t>(i)]];
  }
  const QImage enlarged(reinterpret_cast<const uchar*>(enlargedBuffer.data()), width, height,
                        width * static_cast<int>(sizeof(QRgb)), QImage::Format_RGB32);
  canvas.drawImage(QPoint(0, 0), enlarged);
}
