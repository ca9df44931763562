#include "bench/BenchSupport.h"
#include "bench/PanoFixtures.h"
#include "mainwindow/BmpReader.h"

#include <QImage>
#include <QString>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

// Loading a full panorama that sits in the page cache, against the least any loader has to do: read the file's
// bytes into a buffer allocated for them.

namespace {

std::string gPanoPath;

int64_t FileSize(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) throw std::runtime_error("cannot stat " + path);
  return status.st_size;
}

int64_t ReadWholeFile(char* bytes, int64_t size) {
  const int fd = ::open(gPanoPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int64_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, bytes + done, size - done);
    if (got <= 0) break;
    done += got;
  }
  ::close(fd);
  return done;
}

// The baseline of the ratio.
void BM_ReadFileBytes(benchmark::State& state) {
  const int64_t size = FileSize(gPanoPath);
  for (auto _ : state) {
    std::unique_ptr<char[]> bytes(new char[size]);
    if (ReadWholeFile(bytes.get(), size) != size) state.SkipWithError("short read");
    benchmark::DoNotOptimize(bytes.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * size);
}

// For comparison only: the same read into memory allocated the way the reader allocates a panorama, with
// transparent huge pages asked for. It shows what the reader's own work costs beyond the allocation.
void BM_ReadFileBytesHugePages(benchmark::State& state) {
  const int64_t size = FileSize(gPanoPath);
  for (auto _ : state) {
    void* bytes = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (bytes == MAP_FAILED) {
      state.SkipWithError("mmap failed");
      break;
    }
    ::madvise(bytes, size, MADV_HUGEPAGE);
    if (ReadWholeFile(static_cast<char*>(bytes), size) != size) state.SkipWithError("short read");
    benchmark::DoNotOptimize(bytes);
    benchmark::ClobberMemory();
    ::munmap(bytes, size);
  }
  state.SetBytesProcessed(state.iterations() * size);
}

void BM_LoadBmp(benchmark::State& state) {
  const QString path = QString::fromStdString(gPanoPath);
  for (auto _ : state) {
    const QImage image = ReadBmpFile(path);
    benchmark::DoNotOptimize(image.constBits());
  }
  state.SetBytesProcessed(state.iterations() * FileSize(gPanoPath));
}

BENCHMARK(BM_ReadFileBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFileBytesHugePages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadBmp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  try {
    panobench::TempDir dir;
    gPanoPath = dir.File("pano.bmp");
    panobench::WritePanorama(gPanoPath, 1);
    panobench::RatioReporter reporter;
    // Repetitions in random order put both measurements under the same load of the machine.
    panobench::RunBenchmarks(argc, argv, reporter,
                             {"--benchmark_repetitions=9", "--benchmark_enable_random_interleaving=true",
                              "--benchmark_report_aggregates_only=true"});
    if (reporter.Ran("BM_LoadBmp") && reporter.Ran("BM_ReadFileBytes"))
      panobench::PrintRatio("bmp_load", reporter.Seconds("BM_LoadBmp") / reporter.Seconds("BM_ReadFileBytes"), 1.5);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_bmp_load: %s\n", error.what());
    return 1;
  }
}
