/*
 * Measures how far loading three panorama bitmaps raises resident memory, as a ratio to their
 * pixel bytes. main writes the bitmaps and fills gPanoPaths before it starts the one benchmark.
 * That benchmark forks and executes this same binary with kMeasureFlag and the paths; the copy
 * prints four numbers, which the parent parses from a pipe and turns into counters.
 */
#include "bench/BenchSupport.h"
#include "bench/PanoFixtures.h"
#include "mainwindow/BmpReader.h"

#include <QImage>
#include <QString>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

// Memory taken by loading the three panoramas, above what the program held before, against their pixels in
// 32-bit form. Each measurement runs in a freshly started copy of this program, so its high-water mark (VmHWM)
// covers the loads and nothing that ran before them.

namespace {

constexpr const char* kMeasureFlag = "--measure-loading-memory";

std::vector<std::string> gPanoPaths;

// The measuring copy: prints "<baseline> <peak> <held> <reset>" with sizes in kB.
int MeasureLoading(int count, char** paths) {
  std::vector<QImage> images;
  // Reserved before the baseline is read, so that the vector does not grow during the loads.
  images.reserve(static_cast<size_t>(count));
  // The mark is reset first; otherwise the peak could still include memory used during startup.
  const bool reset = panobench::ResetHighWaterMark();
  const long baseline = panobench::StatusKb("VmRSS");
  for (int i = 0; i < count; ++i) images.push_back(ReadBmpFile(QString::fromLocal8Bit(paths[i])));
  // Read while all images are still alive in the vector, so held covers them together.
  const long peak = panobench::StatusKb("VmHWM");
  const long held = panobench::StatusKb("VmRSS");
  // Checked only after the readings; the exit code 1 makes RunMeasuringCopy throw.
  for (const QImage& image : images)
    if (image.isNull()) return 1;
  std::printf("%ld %ld %ld %d\n", baseline, peak, held, reset ? 1 : 0);
  return 0;
}

struct Figures {
  long baselineKb = 0;
  long peakKb = 0;
  long heldKb = 0;
  int reset = 0;
};

Figures RunMeasuringCopy() {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    // The flag lands in argv[1] and the paths from argv[2] on, which is where main looks for them.
    std::vector<char*> args{const_cast<char*>("bench_load_memory"), const_cast<char*>(kMeasureFlag)};
    for (std::string& path : gPanoPaths) args.push_back(path.data());
    args.push_back(nullptr);
    ::execv("/proc/self/exe", args.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  // Reading ends only when every write end of the pipe is closed, hence the parent's own close
  // before it.
  std::string output;
  char buffer[256];
  ssize_t got;
  while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(got));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Catches a failed exec (127) as well as an image that did not load (1).
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the measuring copy failed");
  Figures figures;
  std::istringstream(output) >> figures.baselineKb >> figures.peakKb >> figures.heldKb >> figures.reset;
  return figures;
}

void BM_LoadThreePanoramas(benchmark::State& state) {
  Figures figures;
  for (auto _ : state) figures = RunMeasuringCopy();
  const double pixelBytes = 3 * panobench::kPanoImageBytes;
  state.counters["baseline_MB"] = figures.baselineKb / 1024.0;
  state.counters["peak_MB"] = (figures.peakKb - figures.baselineKb) / 1024.0;
  state.counters["held_MB"] = (figures.heldKb - figures.baselineKb) / 1024.0;
  // The kB difference becomes bytes; a ratio of 1.0 means growth equal to the bare pixels.
  state.counters["peak_ratio"] = (figures.peakKb - figures.baselineKb) * 1024.0 / pixelBytes;
  state.counters["held_ratio"] = (figures.heldKb - figures.baselineKb) * 1024.0 / pixelBytes;
  state.counters["hwm_reset"] = figures.reset;
}

BENCHMARK(BM_LoadThreePanoramas)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  try {
    // With three paths argc is 5, so count is 3.
    if (argc >= 2 && std::strcmp(argv[1], kMeasureFlag) == 0) return MeasureLoading(argc - 2, argv + 2);
    panobench::TempDir dir;
    for (uint32_t i = 0; i < 3; ++i) {
      gPanoPaths.push_back(dir.File("pano" + std::to_string(i) + ".bmp"));
      panobench::WritePanorama(gPanoPaths.back(), i);
    }
    panobench::RatioReporter reporter;
    panobench::RunBenchmarks(argc, argv, reporter, {});
    if (reporter.Ran("BM_LoadThreePanoramas")) {
      panobench::PrintRatio("load_memory_peak", reporter.Counter("BM_LoadThreePanoramas", "peak_ratio"), 1.1);
      panobench::PrintRatio("load_memory_held", reporter.Counter("BM_LoadThreePanoramas", "held_ratio"), 1.1);
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_load_memory: %s\n", error.what());
    return 1;
  }
}
