#include "bench/OffscreenMain.h"
#include "platform/StringGrid.h"

#include <QApplication>
#include <QString>

#include <array>
#include <memory>

// The string grid of the point table, shown on the offscreen platform: appending 100,000 rows one at a time as
// the table does for every point, against one second; and making a row current (with the repaint it causes) in
// a 100,000-row grid, against the same in a 10-row grid.

namespace {

constexpr int kManyRows = 100000;
constexpr int kFewRows = 10;

// A grid as the point table sets it up, shown so that its repaints really run.
std::unique_ptr<TStringGrid> PointTableGrid() {
  auto grid = std::make_unique<TStringGrid>();
  grid->resize(225, 129);
  grid->SetColCount(4);
  grid->SetRowCount(2);
  grid->SetRowFromCommaText(0, QStringLiteral("Pkt.#,Hor.(°),Vert.(°),Entf.(m)"));
  grid->OnSelectCell = [](int, int aRow, bool& canSelect) {
    benchmark::DoNotOptimize(aRow);
    canSelect = true;
  };
  grid->show();
  QCoreApplication::processEvents();
  return grid;
}

const std::array<QString, 3> kValues = {QStringLiteral("123,45"), QStringLiteral("-7,50"), QStringLiteral("12,25")};

// The table's append: fill the blank last row, add a new blank row and make it current.
void AppendRow(TStringGrid& grid) {
  const int last = grid.RowCount() - 1;
  grid.SetRowCount(last + 2);
  grid.SetCell(0, last, QLatin1Char('.') + QString::number(last - 1));
  for (int col = 1; col < 4; ++col) grid.SetCell(col, last, kValues[static_cast<size_t>(col - 1)]);
  grid.SetRow(last + 1);
}

void BM_GridAppend(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto grid = PointTableGrid();
    state.ResumeTiming();
    for (int i = 0; i < kManyRows; ++i) AppendRow(*grid);
    // The one repaint that shows the result.
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(grid->Row());
    state.PauseTiming();
    grid.reset();
    state.ResumeTiming();
  }
}

// Selects alternately the first and the last row, so that every step scrolls and repaints the whole view.
void SelectRows(benchmark::State& state, int rowCount) {
  auto grid = PointTableGrid();
  while (grid->RowCount() < rowCount) AppendRow(*grid);
  QCoreApplication::processEvents();
  const int targets[] = {1, grid->RowCount() - 1};
  size_t next = 0;
  for (auto _ : state) {
    grid->SetRow(targets[next]);
    next = 1 - next;
    QCoreApplication::processEvents();
  }
  benchmark::DoNotOptimize(grid->Row());
}

void BM_GridSelectMany(benchmark::State& state) { SelectRows(state, kManyRows); }
void BM_GridSelectFew(benchmark::State& state) { SelectRows(state, kFewRows); }

BENCHMARK(BM_GridAppend)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GridSelectMany)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_GridSelectFew)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return panobench::RunOffscreen(argc, argv, "bench_grid", [](const panobench::RatioReporter& reporter) {
    if (reporter.Ran("BM_GridAppend")) panobench::PrintRatio("grid_append", reporter.Seconds("BM_GridAppend") / 1.0, 1);
    panobench::PrintTimeRatio(reporter, "grid_select", "BM_GridSelectMany", "BM_GridSelectFew", 2);
  });
}
