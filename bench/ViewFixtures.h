#pragma once

// The main window as the view benchmarks measure it: the client area the layout rule is known for, shown on the
// offscreen platform, with full-size panoramas in memory.

#include "mainwindow/BmpReader.h"
#include "mainwindow/Unit1.h"
#include "tests/support/BmpWriter.h"
#include "tests/support/SurveyFixtures.h"
#include "platform/PaintBox.h"
#include "platform/ScrollBox.h"
#include "views/PanoMapping.h"

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QScrollBar>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace panobench {

constexpr int kClientWidth = 1272;
constexpr int kClientHeight = 949;
constexpr int kMagnifierSide = 127;

// A panorama of 8160 x 3060 pixels whose colours depend on seed, so that the three differ. It is held as the
// program holds a loaded one: read from a bitmap by the program's reader, into the memory the reader allocates
// for pictures (which asks for huge pages, so a column of a view does not cost one page lookup per row).
inline QImage PanoramaImage(std::uint32_t seed) {
  bmptest::BmpShape shape;
  shape.width = PanoWidth;
  shape.height = PanoHeight;
  shape.bitCount = 24;
  const std::string file = bmptest::BmpBytes(shape, [seed](int x, int y) {
    const std::uint32_t colour = static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u;
    return (colour ^ seed) & 0xFFFFFFu;
  });
  QByteArray bytes = QByteArray::fromRawData(file.data(), static_cast<qsizetype>(file.size()));
  QBuffer device(&bytes);
  device.open(QIODevice::ReadOnly);
  QImage image = ReadBmp(device);
  if (image.size() != QSize(PanoWidth, PanoHeight)) throw std::runtime_error("cannot read the benchmark panorama");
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
