#include "bench/BenchSupport.h"
#include "demo/DemoRenderer.h"
#include "demo/DemoScene.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <thread>

// Rendering the demo survey's three panoramas on all cores, against the 30 seconds a newcomer may
// wait for them on a two-core machine. On a machine shared with other work the wall time says
// little, so the processor time is set against the same budget: 30 seconds of two cores.

namespace {

constexpr double kBudgetSeconds = 30;
constexpr double kBudgetCores = 2;

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double gCpuSeconds = 0;

void BM_RenderDemoSurvey(benchmark::State& state) {
  const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (auto _ : state) {
    const double cpuBefore = ProcessCpuSeconds();
    std::atomic<int> rows{0};
    for (int k = 0; k < 3; ++k) {
      const demo::TPanoramaRenderer renderer(demo::DemoScene(), k);
      benchmark::DoNotOptimize(renderer.Render(threads, rows).data());
    }
    gCpuSeconds = ProcessCpuSeconds() - cpuBefore;
  }
  state.counters["cpu_s"] = gCpuSeconds;
}

BENCHMARK(BM_RenderDemoSurvey)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  try {
    panobench::RatioReporter reporter;
    panobench::RunBenchmarks(argc, argv, reporter, {});
    if (reporter.Ran("BM_RenderDemoSurvey")) {
      panobench::PrintRatio("demo_render", reporter.Seconds("BM_RenderDemoSurvey") / kBudgetSeconds, 1);
      panobench::PrintRatio("demo_render_cpu", gCpuSeconds / (kBudgetSeconds * kBudgetCores), 1);
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_demo_render: %s\n", error.what());
    return 1;
  }
}
