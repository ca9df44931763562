#include "bench/OffscreenMain.h"
#include "bench/ViewFixtures.h"
#include "tests/support/TargetScene.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// One distance proposal (F3 in point entry) over the whole range of distances, in the main window with three
// full-size panoramas of a scene with ten targets, aimed at each target in turn; against one copy of one
// panorama's pixels (8160 x 3060 x 4 bytes) with memcpy in the same run: a measure of the machine that no change
// of the program moves.

namespace {

// Full-size panoramas of the target survey: the band of the targets rendered, plain grey above and below.
std::array<QImage, 3> TargetPanoramas(const scene::TTargetScene& world) {
  std::array<QImage, 3> images;
  for (int p = 0; p < 3; ++p) {
    QImage image(PanoWidth, PanoHeight, QImage::Format_RGB32);
    image.fill(QColor(200, 200, 200));
    auto* band = reinterpret_cast<std::uint32_t*>(image.scanLine(scene::kTargetBandFirstRow));
    scene::Render(world.Scene, world.Placed.Poses[p], band, scene::kTargetBandFirstRow, scene::kTargetBandRows,
                  image.bytesPerLine() / 4);
    images[p] = image;
  }
  return images;
}

struct TBenchWindow {
  scene::TTargetScene World = scene::TargetScene();
  std::unique_ptr<TForm1> Form = panobench::ShownMainWindow();

  TBenchWindow() {
    Form->FPanoImage = TargetPanoramas(World);
    Form->FSurvey.Alignment = World.Placed.Survey.Alignment;
    Form->FSurvey.FMode = imPoint;
    Form->FSurvey.FCursor.P0m = 20;
    panobench::ScrollStationView(*Form, 3600, 1700);
  }

  // The cursor on a target's centre, as the pointer puts it there.
  void Aim(const scene::TVec& target) {
    double column = 0;
    double row = 0;
    scene::PanoPixel(World.Placed.Poses[0], target, column, row);
    Form->PaintBox1MouseMove(Qt::NoModifier, Qt::NoButton, static_cast<int>(std::lround(column)),
                             static_cast<int>(std::lround(row)));
    QCoreApplication::processEvents();
  }
};

// Made once and kept to the end of the program: destroyed after the application, the window would crash it.
TBenchWindow& Window() {
  static TBenchWindow& window = *new TBenchWindow;
  return window;
}

void BM_PanoramaCopy(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(PanoWidth) * PanoHeight * 4;
  // Both buffers written once before timing, so that no page is first touched in the loop.
  std::vector<std::uint8_t> source(bytes, 1);
  std::vector<std::uint8_t> target(bytes, 2);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), bytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
}

void BM_DistanceProposal(benchmark::State& state) {
  TBenchWindow& window = Window();
  TForm1& form = *window.Form;
  std::size_t target = 0;
  int proposed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    window.Aim(window.World.Targets[target]);
    form.FSurvey.FCursor.P0m = 5;
    const Extended before = form.FSurvey.FCursor.P0m;
    state.ResumeTiming();
    form.Entfernungvorschlagen1Click();
    QCoreApplication::processEvents();
    if (form.FSurvey.FCursor.P0m != before) ++proposed;
    target = (target + 1) % window.World.Targets.size();
  }
  state.counters["proposed"] = benchmark::Counter(proposed, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_PanoramaCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
// Ten iterations at least, so that every target is aimed at. Its processor time is that of all threads.
BENCHMARK(BM_DistanceProposal)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  return panobench::RunOffscreen(argc, argv, "bench_distance_proposal", [](const panobench::RatioReporter& reporter) {
    panobench::PrintTimeRatio(reporter, "distance_proposal", "BM_DistanceProposal", "BM_PanoramaCopy", 3);
  });
}
