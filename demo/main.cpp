// panolot-demo: renders the demo survey (three panoramas of a synthetic scene with exactly known
// geometry, and a project file with the true alignment and three measured targets).

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "demo/DemoFiles.h"
#include "demo/DemoRenderer.h"
#include "demo/DemoScene.h"
#include "persistence/Settings.h"
#include "platform/FileNames.h"
#include "platform/Locale.h"
#include "views/PanoMapping.h"

namespace {

constexpr const char* kUsage =
    "Usage: panolot-demo [--out FOLDER] [--threads N] [--decimal-separator C]\n"
    "       panolot-demo --propose PROJECT --program-folder FOLDER\n"
    "\n"
    "Renders the demo survey for Panolot into FOLDER (default: the current folder):\n"
    "  Standort.bmp, Vermessung1.bmp, Vermessung2.bmp  three 8160 x 3060 panoramas of a synthetic scene\n"
    "  Demoprojekt.txt  the project: the panoramas, the true alignment and three measured targets\n"
    "The project file is written last, so its presence means the demo is complete.\n"
    "\n"
    "Options:\n"
    "  --out FOLDER             where to write the files; created when missing\n"
    "  --threads N              rendering threads (default: one per core)\n"
    "  --decimal-separator C    decimal separator of the project file (default: the user's locale,\n"
    "                           as Panolot reads it)\n"
    "  --propose PROJECT        only make Panolot propose PROJECT at its next start, as it proposes\n"
    "                           the last project: writes Panolot's settings file naming it, unless\n"
    "                           that Panolot (in --program-folder) has a settings file already\n"
    "  --help                   show this text\n"
    "\n"
    "Progress goes to stderr; the path of the project file is printed to stdout.\n";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "panolot-demo: %s\n\n%s", message.c_str(), kUsage);
  return 2;
}

// Shows "Rendering: <percent> % (<file>)" on one stderr line, rewritten in place, until the work ends.
void ShowProgress(const std::atomic<int>& rowsDone, int totalRows, const char* what, std::future<void>& work) {
  using namespace std::chrono_literals;
  int shown = -1;
  for (;;) {
    const bool finished = work.wait_for(250ms) == std::future_status::ready;
    const int percent = static_cast<int>(100LL * rowsDone.load() / totalRows);
    if (percent != shown) {
      std::fprintf(stderr, "\rRendering the demo survey: %3d %% (%s)   ", percent, what);
      std::fflush(stderr);
      shown = percent;
    }
    if (finished) return;
  }
}

// Writes the settings file of the Panolot in programFolder so that it names the project, unless
// that Panolot has a settings file already: where it keeps it follows Panolot's own rule.
int Propose(const std::string& project, const std::string& programFolder) {
  try {
    // Panolot's folder in the user's configuration is named after the program.
    QCoreApplication::setApplicationName(QStringLiteral("Panolot"));
    std::string folder = programFolder;
    if (folder.back() != '/') folder += '/';
    const TSettingsFolders folders{folder, platform::UserConfigFolder()};
    if (ReadSettings(folders)) return 0;
    WriteSettings(folders, std::filesystem::absolute(project).string());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "panolot-demo: %s\n", error.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out = ".";
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  char separator = 0;
  std::string propose;
  std::string programFolder;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The value after an option, or null at the end of the arguments.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--out") {
      const char* v = value();
      if (v == nullptr || *v == '\0') return UsageError("--out needs a folder");
      out = v;
    } else if (arg == "--threads") {
      const char* v = value();
      char* end = nullptr;
      const long n = v != nullptr ? std::strtol(v, &end, 10) : 0;
      if (v == nullptr || *end != '\0' || n < 1 || n > 256) return UsageError("--threads needs a number from 1 to 256");
      threads = static_cast<int>(n);
    } else if (arg == "--decimal-separator") {
      const char* v = value();
      if (v == nullptr || std::strlen(v) != 1 || (v[0] != ',' && v[0] != '.')) {
        return UsageError("--decimal-separator needs ',' or '.'");
      }
      separator = v[0];
    } else if (arg == "--propose" || arg == "--program-folder") {
      const char* v = value();
      if (v == nullptr || *v == '\0') return UsageError(arg + " needs a path");
      (arg == "--propose" ? propose : programFolder) = v;
    } else {
      return UsageError("unknown argument '" + arg + "'");
    }
  }
  if (!propose.empty() || !programFolder.empty()) {
    if (propose.empty() || programFolder.empty()) return UsageError("--propose and --program-folder go together");
    return Propose(propose, programFolder);
  }
  if (separator == 0) separator = platform::DecimalSeparator();

  try {
    std::filesystem::create_directories(out);
    const std::filesystem::path folder = std::filesystem::weakly_canonical(std::filesystem::absolute(out));
    const auto started = std::chrono::steady_clock::now();
    const demo::TScene& scene = demo::DemoScene();
    std::atomic<int> rowsDone{0};
    const int totalRows = 3 * 2 * PanoHeight;
    for (int k = 0; k < 3; ++k) {
      const std::string path = (folder / demo::kPanoramaNames[k]).string();
      std::future<void> work = std::async(std::launch::async, [&, k, path] {
        const demo::TPanoramaRenderer renderer(scene, k);
        demo::WriteBitmap(path, PanoWidth, PanoHeight, renderer.Render(threads, rowsDone));
      });
      ShowProgress(rowsDone, totalRows, demo::kPanoramaNames[k], work);
      work.get();
    }
    const std::string project = (folder / demo::kProjectName).string();
    demo::WriteProjectFile(project, demo::DemoSurvey(folder.string()), separator);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "\rRendered the demo survey in %.1f s on %d threads.            \n", seconds, threads);
    std::printf("%s\n", project.c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "\npanolot-demo: %s\n", error.what());
    return 1;
  }
  return 0;
}
