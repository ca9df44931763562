/*
 * Renders the three demo panoramas into a temporary folder, then times work on those files. Both
 * benchmarks find the files through gPaths, so main has to fill it before RunBenchmarks. The
 * alignment benchmark also publishes its memory growth as the counter held_ratio, which main reads
 * back from the reporter once the runs are over.
 */
#include "bench/BenchSupport.h"
#include "alignment/AutoAlign.h"
#include "demo/DemoFiles.h"
#include "demo/DemoRenderer.h"
#include "demo/DemoScene.h"
#include "mainwindow/BmpReader.h"

#include <QImage>
#include <QString>

#include <array>
#include <atomic>
#include <fstream>
#include <string>

// The automatic alignment of the demo survey against loading its three panoramas (the bmp_load work three times),
// and the memory the alignment holds beyond the three pictures, against their size.

namespace {

std::array<std::string, 3> gPaths;

void BM_LoadThreePanoramas(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& path : gPaths) {
      const QImage image = ReadBmpFile(QString::fromStdString(path));
      benchmark::DoNotOptimize(image.constBits());
    }
  }
}

void BM_AutoAlignment(benchmark::State& state) {
  std::array<QImage, 3> images;
  alignment::TAlignmentInput input;
  for (int k = 0; k < 3; ++k) {
    images[k] = ReadBmpFile(QString::fromStdString(gPaths[k]));
    // The input points into the pixels of images, which must therefore outlive every alignment.
    // The last value is the row stride in pixels: 32640 bytes / 4 = 8160.
    input.Pictures[k] = {reinterpret_cast<const std::uint32_t*>(images[k].constBits()), images[k].width(),
                         images[k].height(), images[k].bytesPerLine() / 4};
  }
  const demo::TScene& scene = demo::DemoScene();
  input.Distance = std::hypot(scene.Stations[1].Ground.x - scene.Stations[0].Ground.x,
                              scene.Stations[1].Ground.y - scene.Stations[0].Ground.y);
  input.NodalHeight = scene.NodalHeight;
  double heldRatio = 0;
  for (auto _ : state) {
    // The pictures are loaded by now, so they belong to the baseline. Without the reset, an
    // earlier peak, such as that of a previous repetition, could be counted as this alignment's.
    const bool reset = panobench::ResetHighWaterMark();
    const long before = panobench::StatusKb("VmRSS");
    const auto findings = alignment::AlignPanoramas(input, {});
    const long peak = panobench::StatusKb("VmHWM");
    if (!findings) state.SkipWithError("no alignment");
    if (!reset) state.SkipWithError("the high-water mark cannot be reset");
    // Growth in kB over the 299,635,200 bytes of three 32-bit pictures: 146,306 kB more gives
    // about 0.5.
    heldRatio = static_cast<double>(peak - before) * 1024.0 / (3 * 4.0 * 8160 * 3060);
  }
  state.counters["held_ratio"] = heldRatio;
}

BENCHMARK(BM_LoadThreePanoramas)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AutoAlignment)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  try {
    panobench::TempDir dir;
    const demo::TScene& scene = demo::DemoScene();
    for (int k = 0; k < 3; ++k) {
      std::atomic<int> rows{0};
      gPaths[k] = dir.File(demo::kPanoramaNames[k]);
      // The size must match the 8160 x 3060 in held_ratio's divisor.
      demo::WriteBitmap(gPaths[k], 8160, 3060, demo::TPanoramaRenderer(scene, k).Render(2, rows));
    }
    panobench::RatioReporter reporter;
    panobench::RunBenchmarks(argc, argv, reporter,
                             {"--benchmark_repetitions=3", "--benchmark_enable_random_interleaving=true",
                              "--benchmark_report_aggregates_only=true"});
    panobench::PrintTimeRatio(reporter, "auto_alignment", "BM_AutoAlignment", "BM_LoadThreePanoramas", 20);
    // A benchmark filter can leave the alignment out, and then there is no counter to read.
    if (reporter.Ran("BM_AutoAlignment")) {
      panobench::PrintRatio("auto_alignment_memory", reporter.Counter("BM_AutoAlignment", "held_ratio"), 1.5);
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_auto_alignment: %s\n", error.what());
    return 1;
  }
}
