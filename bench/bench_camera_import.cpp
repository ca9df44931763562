#include "bench/BenchSupport.h"
#include "importer/CameraImport.h"

#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// Converting a 7680 x 3840 camera JPEG into a panorama bitmap (decode, resample, write), against decoding the
// same JPEG alone; and the memory a conversion takes, measured in a freshly started copy of this program.

namespace {

constexpr int kCameraWidth = 7680;
constexpr int kCameraHeight = 3840;
constexpr const char* kMeasureFlag = "--measure-import-memory";

std::string gCameraPath;
std::string gOutputPath;

// Something like a photograph for the encoder: smooth colours, texture and a little noise, at the quality
// cameras write.
void WriteCameraJpeg(const std::string& path) {
  QImage image(kCameraWidth, kCameraHeight, QImage::Format_RGB32);
  std::uint32_t noise = 12345;
  for (int y = 0; y < kCameraHeight; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    const double v = static_cast<double>(y) / kCameraHeight;
    for (int x = 0; x < kCameraWidth; ++x) {
      const double u = static_cast<double>(x) / kCameraWidth;
      noise = noise * 1664525u + 1013904223u;
      const int grain = static_cast<int>(noise >> 29) - 4;
      const double texture = 25 * std::sin(x * 0.21 + 7 * std::sin(y * 0.05)) * std::sin(y * 0.17);
      row[x] = qRgb(std::clamp(static_cast<int>(120 + 80 * std::sin(6.3 * u) + texture) + grain, 0, 255),
                    std::clamp(static_cast<int>(140 + 60 * std::cos(9 * v) + texture) + grain, 0, 255),
                    std::clamp(static_cast<int>(100 + 90 * v + 0.5 * texture) + grain, 0, 255));
    }
  }
  QImageWriter writer(QString::fromStdString(path), "jpeg");
  writer.setQuality(90);
  if (!writer.write(image)) throw std::runtime_error("cannot write the camera JPEG");
}

importer::TImportSettings Settings(bool levelled) {
  importer::TImportSettings settings;
  settings.InputPath = gCameraPath;
  settings.OutputPath = gOutputPath;
  if (levelled) {
    settings.Pitch = 3;
    settings.Roll = -2;
  }
  return settings;
}

void BM_DecodeCameraJpeg(benchmark::State& state) {
  const importer::TCameraImageInfo info = importer::InspectCameraImage(gCameraPath);
  for (auto _ : state) {
    const QImage image = importer::DecodeCameraImage(gCameraPath, info);
    benchmark::DoNotOptimize(image.constBits());
  }
}

// Decoding and converting read the same file, which the first run has brought into the cache for both.
// Each conversion writes a new file, as a user converting photo after photo does; the one before is removed
// with the clock stopped. Replacing an existing panorama would add the freeing of its 75 MB to the rename,
// which is the file system's work, not the conversion's. The conversion's own durability steps (the data
// synced to the disk, then renamed into place) are measured.
void Convert(benchmark::State& state, bool levelled) {
  importer::TImportSettings settings = Settings(levelled);
  int run = 0;
  for (auto _ : state) {
    settings.OutputPath = gOutputPath + "." + std::to_string(run++) + ".bmp";
    if (!importer::ImportCameraImage(settings, [](importer::TImportStage, double) { return true; }))
      state.SkipWithError("cancelled");
    state.PauseTiming();
    std::filesystem::remove(settings.OutputPath);
    state.ResumeTiming();
  }
}

void BM_ConvertCameraJpeg(benchmark::State& state) {
  Convert(state, false);
}

// Levelling takes the general path, which follows each panorama row's curve through the camera image.
void BM_ConvertCameraJpegLevelled(benchmark::State& state) {
  Convert(state, true);
}

// The ratios compare real times; the CPU column is that of the whole process, all threads.
BENCHMARK(BM_DecodeCameraJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_ConvertCameraJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_ConvertCameraJpegLevelled)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The measuring copy: converts once and prints "<baseline> <peak>" in kB.
int MeasureImport(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  gCameraPath = argv[2];
  gOutputPath = argv[3];
  // Plug-ins and tables that any conversion loads once belong to the baseline.
  importer::InspectCameraImage(gCameraPath);
  std::ofstream("/proc/self/clear_refs") << "5";
  const long baseline = panobench::StatusKb("VmRSS");
  if (!importer::ImportCameraImage(Settings(false), [](importer::TImportStage, double) { return true; })) return 1;
  std::printf("%ld %ld\n", baseline, panobench::StatusKb("VmHWM"));
  return 0;
}

// Peak memory of a conversion above what the program held before, in MB.
double MeasureImportPeakMb(const char* self) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    char* args[] = {const_cast<char*>(self), const_cast<char*>(kMeasureFlag), gCameraPath.data(), gOutputPath.data(),
                    nullptr};
    ::execv("/proc/self/exe", args);
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  std::string output;
  char buffer[256];
  ssize_t got;
  while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(got));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the measuring copy failed");
  long baseline = 0, peak = 0;
  std::istringstream(output) >> baseline >> peak;
  return (peak - baseline) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::strcmp(argv[1], kMeasureFlag) == 0) return MeasureImport(argc, argv);
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);
    panobench::TempDir dir;
    gCameraPath = dir.File("camera.jpg");
    gOutputPath = dir.File("pano.bmp");
    WriteCameraJpeg(gCameraPath);
    panobench::RatioReporter reporter;
    panobench::RunBenchmarks(argc, argv, reporter,
                             {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true",
                              "--benchmark_report_aggregates_only=true"});
    panobench::PrintTimeRatio(reporter, "camera_import", "BM_ConvertCameraJpeg", "BM_DecodeCameraJpeg", 2);
    panobench::PrintTimeRatio(reporter, "camera_import_levelled", "BM_ConvertCameraJpegLevelled",
                              "BM_DecodeCameraJpeg", 3);
    // The budget: the decoded image in its 32-bit form and the output bitmap. The conversion holds the first
    // and writes the second band by band.
    const double decodedMb = 4.0 * kCameraWidth * kCameraHeight / (1024 * 1024);
    const double outputMb = 3.0 * 8160 * 3060 / (1024 * 1024);
    const double peakMb = MeasureImportPeakMb(argv[0]);
    std::printf("camera_import memory: peak %.1f MB above the baseline; decoded image %.1f MB, output %.1f MB\n",
                peakMb, decodedMb, outputMb);
    panobench::PrintRatio("camera_import_memory", peakMb / (decodedMb + outputMb), 1);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_camera_import: %s\n", error.what());
    return 1;
  }
}
