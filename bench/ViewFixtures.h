#pragma once

// The main window as the view benchmarks measure it: the client area the layout rule is known for, shown on the
// offscreen platform, with full-size panoramas in memory.

#include "mainwindow/Unit1.h"
#include "tests/support/SurveyFixtures.h"
#include "platform/PaintBox.h"
#include "platform/ScrollBox.h"
#include "views/PanoMapping.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace panobench {

constexpr int kClientWidth = 1272;
constexpr int kClientHeight = 949;
constexpr int kMagnifierSide = 127;

// A panorama of 8160 x 3060 pixels whose colours depend on seed, so that the three differ.
inline QImage PanoramaImage(std::uint32_t seed) {
  QImage image(PanoWidth, PanoHeight, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const std::uint32_t colour = static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u;
      line[x] = 0xFF000000u | ((colour ^ seed) & 0xFFFFFFu);
    }
  }
  return image;
}

// Flat alignment without nodal height: P1 at azimuth 90 and P2 at 360, 10 m from the station, which they see
// at 270 and 180.
inline void AlignFlat(TSurvey& survey) {
  survey.Alignment = FlatAlignment();
}

// The main window, shown, with a client area of 1272 x 949.
inline std::unique_ptr<TForm1> ShownMainWindow() {
  auto form = std::make_unique<TForm1>();
  form->show();
  QCoreApplication::processEvents();
  const QSize missing = QSize(kClientWidth, kClientHeight) - form->centralWidget()->size();
  form->resize(form->size() + missing);
  QCoreApplication::processEvents();
  if (form->centralWidget()->size() != QSize(kClientWidth, kClientHeight))
    throw std::runtime_error("cannot size the client area to 1272 x 949");
  return form;
}

// Puts the station view's scroll position at (x, y) and lets the resulting repaints run.
inline void ScrollStationView(TForm1& form, int x, int y) {
  form.ScrollBox1->HorzScrollBar()->setValue(x);
  form.ScrollBox1->VertScrollBar()->setValue(y);
  QCoreApplication::processEvents();
}

}  // namespace panobench
