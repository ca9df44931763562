#include "bench/OffscreenMain.h"
#include "bench/ViewFixtures.h"
#include "platform/StringGrid.h"

#include <memory>
#include <random>

// The point table of the main window: appending 100,000 points one by one as a project load does,
// against one second; and selecting a row (the selection step with its projection and the centring
// of all three views) in a 100,000-point table, against the same in a 10-point table.

namespace {

constexpr int kManyPoints = 100000;
constexpr int kFewPoints = 10;

// An aligned survey in the shown main window.
std::unique_ptr<TForm1> AlignedWindow() {
  auto form = panobench::ShownMainWindow();
  panobench::AlignFlat(form->FSurvey);
  return form;
}

// Points spread over the whole panorama, as a long survey would have them.
std::vector<TPanoPoint> SpreadPoints(int count) {
  std::mt19937 random(42);
  std::uniform_real_distribution<double> azimuth(0.0, 360.0);
  std::uniform_real_distribution<double> elevation(-44.0, 89.0);
  std::uniform_real_distribution<double> distance(2.0, 50.0);
  std::vector<TPanoPoint> points;
  for (int i = 0; i < count; ++i) {
    points.push_back({azimuth(random), elevation(random), distance(random), azimuth(random), elevation(random),
                      azimuth(random), elevation(random)});
  }
  return points;
}

void AppendAll(TForm1& form, const std::vector<TPanoPoint>& points) {
  for (const TPanoPoint& point : points) {
    form.FSurvey.FPoints.push_back(point);
    form.AppendPointRow(point);
  }
}

void BM_TableAppend(benchmark::State& state) {
  const std::vector<TPanoPoint> points = SpreadPoints(kManyPoints);
  for (auto _ : state) {
    state.PauseTiming();
    auto form = AlignedWindow();
    state.ResumeTiming();
    AppendAll(*form, points);
    // The repaint that shows the result.
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(form->StringGrid1->RowCount());
    state.PauseTiming();
    form.reset();
    state.ResumeTiming();
  }
}

// Selects the first and the last point in turn, so that every step moves the cursor and all views.
void SelectRows(benchmark::State& state, int count) {
  auto form = AlignedWindow();
  AppendAll(*form, SpreadPoints(count));
  QCoreApplication::processEvents();
  const int rows[] = {1, count};
  std::size_t next = 0;
  for (auto _ : state) {
    form->StringGrid1->SetRow(rows[next]);
    next = 1 - next;
    QCoreApplication::processEvents();
  }
  benchmark::DoNotOptimize(form->FSurvey.FSelected);
}

void BM_TableSelectMany(benchmark::State& state) { SelectRows(state, kManyPoints); }
void BM_TableSelectFew(benchmark::State& state) { SelectRows(state, kFewPoints); }

BENCHMARK(BM_TableAppend)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TableSelectMany)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TableSelectFew)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return panobench::RunOffscreen(argc, argv, "bench_table", [](const panobench::RatioReporter& reporter) {
    if (reporter.Ran("BM_TableAppend"))
      panobench::PrintRatio("table_append", reporter.Seconds("BM_TableAppend") / 1.0, 1);
    panobench::PrintTimeRatio(reporter, "table_select", "BM_TableSelectMany", "BM_TableSelectFew", 2);
  });
}
