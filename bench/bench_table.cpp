#include "bench/BenchSupport.h"
#include "mainwindow/Unit1.h"
#include "platform/StringGrid.h"

#include <QApplication>

#include <memory>
#include <random>

// The point table of the main window: appending 100,000 points one by one as a project load does,
// against one second; and selecting a row (the selection step with its projection and the centring
// of all three views) in a 100,000-point table, against the same in a 10-point table.

namespace {

constexpr int kManyPoints = 100000;
constexpr int kFewPoints = 10;

// An aligned survey (P1 at azimuth 90, P2 at 360, both 10 m away, level) in a shown window.
std::unique_ptr<TForm1> AlignedWindow() {
  auto form = std::make_unique<TForm1>();
  form->resize(1272, 949 + form->menuWidget()->sizeHint().height());
  TPanoAlignment& a = form->FSurvey.Alignment;
  a.P1v0a = 90;
  a.P1v0m = 10;
  a.P2v0a = 360;
  a.P2v0m = 10;
  a.P0v1a = 270;
  a.P0v2a = 180;
  form->show();
  QCoreApplication::processEvents();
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
  try {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    panobench::RatioReporter reporter;
    panobench::RunBenchmarks(argc, argv, reporter,
                             {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true",
                              "--benchmark_report_aggregates_only=true"});
    if (reporter.Ran("BM_TableAppend"))
      panobench::PrintRatio("table_append", reporter.Seconds("BM_TableAppend") / 1.0, 1);
    if (reporter.Ran("BM_TableSelectMany") && reporter.Ran("BM_TableSelectFew"))
      panobench::PrintRatio("table_select",
                            reporter.Seconds("BM_TableSelectMany") / reporter.Seconds("BM_TableSelectFew"), 2);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_table: %s\n", error.what());
    return 1;
  }
}
