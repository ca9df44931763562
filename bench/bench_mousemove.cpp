#include "bench/OffscreenMain.h"
#include "bench/ViewFixtures.h"

#include <cstdint>
#include <cstring>
#include <vector>

// One mouse move over the station view in point entry, in the main window with three full-size panoramas: the
// survey angles are computed anew, the survey views scroll onto them and all three views and magnifiers are
// repainted at once; then the station magnifier's deferred repaint. Measured against copying the pixels the six
// immediate repaints cover with memcpy.

namespace {

// The pointer sweeps these columns of the station view, near the horizon, a few pixels per move.
constexpr int kFirstColumn = 3700;
constexpr int kLastColumn = 4300;
constexpr int kColumnStep = 3;
constexpr int kRow = 2040;

std::unique_ptr<TForm1> AlignedWindow() {
  auto form = panobench::ShownMainWindow();
  for (std::uint32_t i = 0; i < 3; ++i) form->FPanoImage[i] = panobench::PanoramaImage(i * 977u);
  panobench::AlignFlat(form->FSurvey);
  form->FSurvey.FMode = imPoint;
  form->FSurvey.FCursor.P0m = 20;
  // The station view looks at the horizon around azimuth 0, where the pointer moves.
  panobench::ScrollStationView(*form, 3600, 1700);
  return form;
}

// Pixels the six repaints of one move cover: the visible parts of the three views and the three magnifiers.
std::int64_t RepaintedPixels(const TForm1& form) {
  std::int64_t pixels = 3 * panobench::kMagnifierSide * panobench::kMagnifierSide;
  for (const platform::TScrollBox* box : {form.ScrollBox1, form.ScrollBox2, form.ScrollBox3})
    pixels += std::int64_t{box->ClientWidth()} * box->ClientHeight();
  return pixels;
}

std::int64_t gRepaintedPixels = 0;

void BM_StationMouseMove(benchmark::State& state) {
  auto form = AlignedWindow();
  gRepaintedPixels = RepaintedPixels(*form);
  int column = kFirstColumn;
  for (auto _ : state) {
    form->PaintBox1MouseMove(Qt::NoModifier, Qt::NoButton, column, kRow);
    // The magnifier's deferred repaint, as the message loop runs it after the move.
    QCoreApplication::processEvents();
    column = column + kColumnStep > kLastColumn ? kFirstColumn : column + kColumnStep;
  }
  benchmark::DoNotOptimize(form->FCursorPixel);
  state.counters["pixels"] = static_cast<double>(gRepaintedPixels);
}

void BM_MemcpyRepaintedPixels(benchmark::State& state) {
  if (gRepaintedPixels == 0) gRepaintedPixels = RepaintedPixels(*panobench::ShownMainWindow());
  const std::size_t bytes = static_cast<std::size_t>(gRepaintedPixels) * 4;
  std::vector<std::uint8_t> from(bytes, 1);
  std::vector<std::uint8_t> to(bytes, 0);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
    ++from[bytes / 2];
  }
  benchmark::DoNotOptimize(to.data());
  state.counters["pixels"] = static_cast<double>(gRepaintedPixels);
}

BENCHMARK(BM_StationMouseMove)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_MemcpyRepaintedPixels)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return panobench::RunOffscreen(argc, argv, "bench_mousemove", [](const panobench::RatioReporter& reporter) {
    panobench::PrintTimeRatio(reporter, "mousemove", "BM_StationMouseMove", "BM_MemcpyRepaintedPixels", 2);
  });
}
