#include "bench/BenchSupport.h"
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
  try {
    // Measured without a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    panobench::RatioReporter reporter;
    // Repetitions in random order put both measurements under the same load of the machine.
    panobench::RunBenchmarks(argc, argv, reporter,
                             {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true",
                              "--benchmark_report_aggregates_only=true"});
    if (reporter.Ran("BM_StationViewManyPoints") && reporter.Ran("BM_StationViewNoPoints"))
      panobench::PrintRatio("markers",
                            reporter.Seconds("BM_StationViewManyPoints") / reporter.Seconds("BM_StationViewNoPoints"), 2);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_markers: %s\n", error.what());
    return 1;
  }
}
