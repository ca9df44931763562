#include "bench/OffscreenMain.h"
#include "bench/ViewFixtures.h"

#include <random>

// A full repaint of the station view's visible part with 100,000 stored points spread evenly over the panorama,
// against the same repaint without any point.

namespace {

constexpr int kPointCount = 100000;

std::unique_ptr<TForm1> StationWindow(int pointCount) {
  auto form = panobench::ShownMainWindow();
  form->FPanoImage[0] = panobench::PanoramaImage(17u);
  std::mt19937 random(4711);
  std::uniform_real_distribution<double> azimuth(0, 360);
  std::uniform_real_distribution<double> elevation(-45, 90);
  for (int i = 0; i < pointCount; ++i) {
    const double a = azimuth(random);
    const double e = elevation(random);
    form->FSurvey.FPoints.push_back(TPanoPoint{a, e, 10, a, e, a, e});
  }
  // As after the last point was stored: none selected.
  form->FSurvey.FSelected = pointCount;
  form->FMarkers.Invalidate();
  panobench::ScrollStationView(*form, 3600, 1200);
  return form;
}

void RepaintStationView(benchmark::State& state, int pointCount) {
  auto form = StationWindow(pointCount);
  for (auto _ : state) form->PaintBox1->repaint();
  state.counters["points"] = pointCount;
}

void BM_StationViewManyPoints(benchmark::State& state) { RepaintStationView(state, kPointCount); }
void BM_StationViewNoPoints(benchmark::State& state) { RepaintStationView(state, 0); }

BENCHMARK(BM_StationViewManyPoints)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StationViewNoPoints)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return panobench::RunOffscreen(argc, argv, "bench_markers", [](const panobench::RatioReporter& reporter) {
    panobench::PrintTimeRatio(reporter, "markers", "BM_StationViewManyPoints", "BM_StationViewNoPoints", 2);
  });
}
