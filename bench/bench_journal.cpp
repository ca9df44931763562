#include "bench/OffscreenMain.h"
#include "bench/ViewFixtures.h"
#include "mainwindow/ChangeRecorder.h"
#include "mainwindow/KeyCodes.h"

#include <array>
#include <random>

// Storing a point (Enter in point entry: the point appended, its table row, the six views and magnifiers repainted)
// in the main window with 100,000 points held and three full-size panoramas, with the crash journal appending and
// handing over its record before the command returns, against the same without a journal. And the journal's own
// part of a store, recording the new point, with 100,000 points held against 10: a constant, not a rewrite.

namespace {

constexpr int kPointsHeld = 100000;

const std::array<QImage, 3>& Panoramas() {
  static const std::array<QImage, 3> images = {panobench::PanoramaImage(3u), panobench::PanoramaImage(5u),
                                               panobench::PanoramaImage(7u)};
  return images;
}

std::unique_ptr<TForm1> SurveyWindow(int pointsHeld = kPointsHeld) {
  auto form = panobench::ShownMainWindow();
  panobench::AlignFlat(form->FSurvey);
  form->FPanoImage = Panoramas();
  std::mt19937 random(42);
  std::uniform_real_distribution<double> azimuth(0.0, 360.0);
  std::uniform_real_distribution<double> elevation(-44.0, 89.0);
  std::uniform_real_distribution<double> distance(2.0, 50.0);
  for (int i = 0; i < pointsHeld; ++i) {
    const TPanoPoint point{azimuth(random), elevation(random), distance(random), azimuth(random), elevation(random),
                           azimuth(random), elevation(random)};
    form->FSurvey.FPoints.push_back(point);
    form->AppendPointRow(point);
  }
  QCoreApplication::processEvents();
  return form;
}

void StorePoints(benchmark::State& state, bool journal) {
  panobench::TempDir folder;
  const std::string path = folder.File("daten");
  if (journal) JournalFolderHook() = [path] { return path; };
  auto form = SurveyWindow();
  JournalFolderHook() = nullptr;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> azimuth(1.0, 359.0);
  auto store = [&] {
    form->FSurvey.FCursor.P0a = azimuth(random);
    form->FormKeyDown(kKeyF2);
    form->FormKeyDown(kKeyEnter);
  };
  // The first change writes the journal with the whole survey; from then on each store appends one record.
  store();
  if (journal != !form->FRecorder->JournalPath().empty()) state.SkipWithError("the journal is not as asked");
  for (auto _ : state) {
    state.PauseTiming();
    form->FSurvey.FCursor.P0a = azimuth(random);
    form->FormKeyDown(kKeyF2);
    state.ResumeTiming();
    form->FormKeyDown(kKeyEnter);
  }
  state.counters["points"] = static_cast<double>(form->FSurvey.FPoints.size());
}

// The recording of one stored point alone: the point is appended as Enter appends it, then the recorder compares
// the window with what it recorded and appends the point's record to the journal.
void RecordPoints(benchmark::State& state, int pointsHeld) {
  panobench::TempDir folder;
  const std::string path = folder.File("daten");
  JournalFolderHook() = [path] { return path; };
  auto form = SurveyWindow(pointsHeld);
  JournalFolderHook() = nullptr;
  form->FRecorder->Sync();
  if (form->FRecorder->JournalPath().empty()) state.SkipWithError("no journal");
  const TPanoPoint point{12.5, -3.25, 8, 191.4, -2.07, 355.9, -1.6};
  for (auto _ : state) {
    state.PauseTiming();
    form->FSurvey.FPoints.push_back(point);
    form->AppendPointRow(point);
    state.ResumeTiming();
    form->FRecorder->Sync();
  }
}

void BM_StoreWithJournal(benchmark::State& state) { StorePoints(state, true); }
void BM_StoreWithoutJournal(benchmark::State& state) { StorePoints(state, false); }
void BM_RecordWithManyPoints(benchmark::State& state) { RecordPoints(state, kPointsHeld); }
void BM_RecordWithFewPoints(benchmark::State& state) { RecordPoints(state, 10); }

BENCHMARK(BM_StoreWithJournal)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_StoreWithoutJournal)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RecordWithManyPoints)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);
BENCHMARK(BM_RecordWithFewPoints)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

}  // namespace

int main(int argc, char** argv) {
  return panobench::RunOffscreen(argc, argv, "bench_journal", [](const panobench::RatioReporter& reporter) {
    panobench::PrintTimeRatio(reporter, "journal_append", "BM_StoreWithJournal", "BM_StoreWithoutJournal", 1.5);
    panobench::PrintTimeRatio(reporter, "journal_record_constant", "BM_RecordWithManyPoints", "BM_RecordWithFewPoints",
                              1.5);
  });
}
