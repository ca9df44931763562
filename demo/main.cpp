// panolot-demo: renders the demo survey (three panoramas of a synthetic scene with exactly known
// geometry, and a project file with the true alignment and three measured targets).

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <future>
#include <new>
#include <string>
#include <thread>

#include "demo/DemoFiles.h"
#include "demo/DemoRenderer.h"
#include "demo/DemoScene.h"
#include "persistence/FileErrors.h"
#include "persistence/Settings.h"
#include "platform/FileNames.h"
#include "platform/Locale.h"
#include "views/PanoMapping.h"

namespace {

// Renders three panoramas one after another into an output folder, then writes the project file
// that refers to them, or, with the propose options, only prepares a settings file. The main
// function parses the arguments first and touches no file until all of them have been accepted.
// Each panorama is rendered and written in a background task, while the main thread polls a shared
// atomic row counter to show progress. Errors from the task come back through its future and end
// in the same handlers as those of the main thread. Progress and errors go to stderr, so stdout
// carries just the project's path or the requested help.
constexpr const char* kUsage =
    "Aufruf: panolot-demo [--out ORDNER] [--threads N] [--decimal-separator Z]\n"
    "        panolot-demo --propose PROJEKT --program-folder ORDNER\n"
    "\n"
    "Erzeugt die Demo-Vermessung für Panolot in ORDNER (Vorgabe: der aktuelle Ordner):\n"
    "  Standort.bmp, Vermessung1.bmp, Vermessung2.bmp  drei Panoramen einer berechneten Szene,\n"
    "                           je 8160 x 3060 Pixel\n"
    "  Demoprojekt.txt          das Projekt: die drei Panoramen, die wahre Ausrichtung und drei\n"
    "                           gemessene Zielpunkte\n"
    "Die Projektdatei wird zuletzt geschrieben: Ist sie da, ist die Demo vollständig.\n"
    "\n"
    "Optionen:\n"
    "  --out ORDNER             wohin die Dateien kommen; ein fehlender Ordner wird angelegt\n"
    "  --threads N              Anzahl der Rechen-Threads (Vorgabe: einer je Prozessorkern)\n"
    "  --decimal-separator Z    Dezimaltrennzeichen der Projektdatei, \",\" oder \".\" (Vorgabe: das\n"
    "                           des Benutzers, wie Panolot es liest)\n"
    "  --propose PROJEKT        nur dafür sorgen, dass Panolot beim nächsten Start PROJEKT vorschlägt\n"
    "                           wie das zuletzt verwendete Projekt: schreibt die Einstellungsdatei des\n"
    "                           Panolot in --program-folder, sofern es noch keine hat\n"
    "  -h, --help               diese Hilfe\n"
    "\n"
    "Der Fortschritt erscheint auf stderr, der Pfad der Projektdatei auf stdout.\n"
    "Rückgabewert: 0 fertig, 1 Fehler, 2 falscher Aufruf.\n";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "panolot-demo: %s\n\n%s", message.c_str(), kUsage);
  return 2;
}

// Shows "Demo-Vermessung wird berechnet: <percent> % (<file>)" on one stderr line, rewritten in place, until the
// work ends.
void ShowProgress(const std::atomic<int>& rowsDone, int totalRows, const char* what, std::future<void>& work) {
  using namespace std::chrono_literals;
  // No percentage equals -1, so the first pass prints even at 0 %, and each call shows its new
  // file name although the percentage has not moved.
  int shown = -1;
  for (;;) {
    // Asked before the counter is read, so that the last pass still shows the final count. The
    // wait ends early when the work does, so a finished task is not held up for the full 250 ms.
    const bool finished = work.wait_for(250ms) == std::future_status::ready;
    const int percent = static_cast<int>(100LL * rowsDone.load() / totalRows);
    if (percent != shown) {
      std::fprintf(stderr, "\rDemo-Vermessung wird berechnet: %3d %% (%s)   ", percent, what);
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
    // The folder must not be empty, because back() needs a character; main refuses empty paths
    // before it calls this.
    std::string folder = programFolder;
    if (folder.back() != '/') folder += '/';
    const TSettingsFolders folders{folder, platform::UserConfigFolder()};
    // An existing settings file counts as success and stays untouched, so the project is not
    // proposed in that case.
    if (ReadSettings(folders)) return 0;
    // Made absolute because a relative path would be read against whatever folder the reader is
    // started in. The project need not exist: absolute() does not check.
    WriteSettings(folders, std::filesystem::absolute(project).string());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "panolot-demo: Die Einstellungsdatei von Panolot kann nicht geschrieben werden: %s\n",
                 error.what());
    return 1;
  }
  return 0;
}

// The output folder, made when missing, as an absolute path. Raises EPanolotError with the German reason.
std::filesystem::path OutputFolder(const std::string& out) {
  std::error_code error;
  std::filesystem::create_directories(out, error);
  std::filesystem::path folder;
  // Each step runs only if the one before succeeded, so error still holds the first failure when
  // it is reported below. A folder that already exists is no error.
  if (!error) folder = std::filesystem::absolute(out, error);
  if (!error) folder = std::filesystem::weakly_canonical(folder, error);
  if (error) {
    throw EPanolotError("Der Ordner „" + out + "“ kann nicht angelegt werden: " + FileError(error.value()).what());
  }
  return folder;
}

// Seconds with one decimal and the given decimal separator.
std::string SecondsText(double seconds, char separator) {
  char buffer[64];
  // to_chars writes a point whatever the locale and adds no terminating zero, hence the text is
  // built from the two pointers. With ',' as separator, 12.34 becomes "12.3" and then "12,3".
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 1).ptr;
  std::string text(buffer, end);
  std::replace(text.begin(), text.end(), '.', separator);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out = ".";
  // hardware_concurrency() may return 0 when the number is unknown; at least one thread is then
  // used.
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // 0 stands for "not given" and is replaced by the user's separator after parsing.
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
      // Taking the value also advances i, so the loop does not read the folder as the next option.
      const char* v = value();
      if (v == nullptr || *v == '\0') return UsageError("Zu --out fehlt der Ordner.");
      out = v;
    } else if (arg == "--threads") {
      const char* v = value();
      char* end = nullptr;
      const long n = v != nullptr ? std::strtol(v, &end, 10) : 0;
      // The null test comes first because end is set only when there is a value. "8x" fails as end
      // stops at the x, an empty text gives 0, and a number too large for long is clamped far
      // above 256.
      if (v == nullptr || *end != '\0' || n < 1 || n > 256) return UsageError("--threads erwartet eine Zahl von 1 bis 256.");
      threads = static_cast<int>(n);
    } else if (arg == "--decimal-separator") {
      const char* v = value();
      if (v == nullptr || std::strlen(v) != 1 || (v[0] != ',' && v[0] != '.')) {
        return UsageError("--decimal-separator erwartet \",\" oder \".\".");
      }
      separator = v[0];
    } else if (arg == "--propose" || arg == "--program-folder") {
      const char* v = value();
      if (v == nullptr || *v == '\0') return UsageError("Zu " + arg + " fehlt der Pfad.");
      (arg == "--propose" ? propose : programFolder) = v;
    } else {
      return UsageError("Unbekannte Option „" + arg + "“.");
    }
  }
  // Empty values were refused above, so an empty string here means the option was not given. In
  // this mode the rendering options have no effect.
  if (!propose.empty() || !programFolder.empty()) {
    if (propose.empty() || programFolder.empty())
      return UsageError("--propose und --program-folder gehören zusammen.");
    return Propose(propose, programFolder);
  }
  if (separator == 0) separator = platform::DecimalSeparator();

  try {
    const std::filesystem::path folder = OutputFolder(out);
    const auto started = std::chrono::steady_clock::now();
    const demo::TScene& scene = demo::DemoScene();
    std::atomic<int> rowsDone{0};
    // The counter runs on across all three panoramas, each allotted 2 * PanoHeight counts. With a
    // height of 3060 the total is 18360, and the first panorama ends at 6120, shown as 33 %.
    const int totalRows = 3 * 2 * PanoHeight;
    for (int k = 0; k < 3; ++k) {
      const std::string path = (folder / demo::kPanoramaNames[k]).string();
      // The async policy is needed: a deferred task would never become ready under wait_for, and
      // the progress loop would not end. Locals taken by reference outlive the task, since get()
      // waits for it within the same pass.
      std::future<void> work = std::async(std::launch::async, [&, k, path] {
        const demo::TPanoramaRenderer renderer(scene, k);
        demo::WriteBitmap(path, PanoWidth, PanoHeight, renderer.Render(threads, rowsDone));
      });
      ShowProgress(rowsDone, totalRows, demo::kPanoramaNames[k], work);
      // Rethrows what the task threw, so a failed panorama stops the run before the next one and
      // before the project file.
      work.get();
    }
    const std::string project = (folder / demo::kProjectName).string();
    try {
      demo::WriteProjectFile(project, demo::DemoSurvey(folder.string()), separator);
    } catch (const EPanolotError& error) {
      // Adds the project's path to the reason; other exception types pass on unchanged to the
      // outer handlers.
      throw EPanolotError("Das Demoprojekt „" + project + "“ kann nicht gespeichert werden: " + error.what());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "\rDemo-Vermessung in %s s mit %d Threads berechnet.            \n",
                 SecondsText(seconds, separator).c_str(), threads);
    std::printf("%s\n", project.c_str());
  } catch (const EPanolotError& error) {
    // Starts with a line break because the progress line was left without one.
    std::fprintf(stderr, "\npanolot-demo: %s\n", error.what());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "\npanolot-demo: Zu wenig Arbeitsspeicher für die Demo-Vermessung.\n");
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "\npanolot-demo: Die Demo-Vermessung ist fehlgeschlagen: %s\n", error.what());
    return 1;
  }
  return 0;
}
