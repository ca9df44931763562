/*
 * Times saving, reading and opening project files, each against a plain baseline, and reports the
 * memory that save and load take. main first writes three project files and three bitmaps into a
 * temporary folder and stores their paths in globals, which the benchmarks rely on. The window
 * benchmarks drive a real form whose file dialog is replaced by a hook, and they build and destroy
 * it with the timer paused. The memory figures come from a second copy of the program, started
 * with kMeasureFlag, which sends its numbers back through a pipe.
 */
#include "bench/OffscreenMain.h"
#include "bench/PanoFixtures.h"
#include "bench/ViewFixtures.h"
#include "mainwindow/ProjectCommands.h"
#include "persistence/ProjectFile.h"
#include "platform/Dialogs.h"
#include "platform/StringGrid.h"

#include <QLocale>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

// The project file with 100,000 points:
//   project_save         the save, against formatting the same values with snprintf into one buffer and writing it
//                        (both flushed to the disk);
//   project_read         the reader over the file's text, against reading the file and converting its number texts
//                        with strtold;
//   project_load_window  the load command through the window, table rows included, against the reader alone plus
//                        appending the same rows alone;
//   project_open         the load command of a project naming three full panoramas, against reading the three
//                        files' bytes into fresh buffers.
// Beside the figures the program prints the memory that save and load take above what the survey holds.

namespace {

constexpr int kPointCount = 100000;
constexpr const char* kMeasureFlag = "--measure-project-memory";

// Points to a local of main and is not owned here. It stays null in the measuring copy, which
// therefore gets its paths as arguments.
panobench::TempDir* gDir = nullptr;
std::string gProjectPath;      // 100,000 points, decimal point
std::string gWindowProject;    // the same under the window's separator, a comma
std::string gPanoProject;      // three full panoramas, no points
std::vector<std::string> gPanoPaths;

// The fixed seed gives the same survey on every call, so the measuring copy saves the same points
// that the parent wrote to the project files.
TSurvey BigSurvey() {
  TSurvey s;
  s.Alignment = FlatAlignment();
  s.Alignment.P0NPHoehe = 1.6123456789L;
  s.Alignment.P1v0e = -1.2345678901234L;
  s.Alignment.P0v1e = 0.98765432109876L;
  std::mt19937 random(42);
  std::uniform_real_distribution<double> azimuth(0.0, 360.0);
  std::uniform_real_distribution<double> elevation(-44.0, 89.0);
  std::uniform_real_distribution<double> distance(2.0, 50.0);
  for (int i = 0; i < kPointCount; ++i) {
    // A braced list is evaluated from left to right, so the seven draws reach the fields in a
    // fixed order.
    s.FPoints.push_back({azimuth(random), elevation(random), distance(random), azimuth(random), elevation(random),
                         azimuth(random), elevation(random)});
  }
  return s;
}

// Built on the first call and shared from then on. main makes that call while writing the project
// files, which keeps the construction out of the timings.
const TSurvey& Survey() {
  static const TSurvey survey = BigSurvey();
  return survey;
}

// Returns an empty string when the file cannot be opened.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the file's content and returns after fsync, so the baseline pays for reaching the disk
// too.
void WriteAndSync(const std::string& path, const char* bytes, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + path);
  // write may take only part of the bytes, so the loop goes on from where the last call stopped.
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written <= 0) throw std::runtime_error("short write");
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  ::fsync(fd);
  ::close(fd);
}

void BM_ProjectSave(benchmark::State& state) {
  const TSurvey& survey = Survey();
  const std::string path = gDir->File("save.txt");
  for (auto _ : state) SaveProjectFile(path, survey, ',');
}

void BM_SnprintfSave(benchmark::State& state) {
  const TSurvey& survey = Survey();
  const TPanoAlignment& a = survey.Alignment;
  const std::string path = gDir->File("snprintf.txt");
  for (auto _ : state) {
    // Allows 32 bytes for each number: seven per point and eleven for the alignment, (700,000 +
    // 11) * 32 = 22,400,352 bytes. The longest text with 15 digits, sign, exponent, line end and
    // terminator stays below 32. Allocating inside the loop makes it part of the timed work.
    std::unique_ptr<char[]> buffer(new char[(kPointCount * 7 + 11) * 32]);
    char* out = buffer.get();
    for (const Extended value : {a.P0NPHoehe, a.P1v0a, a.P1v0e, a.P1v0m, a.P2v0a, a.P2v0e, a.P2v0m, a.P0v1a, a.P0v1e,
                                 a.P0v2a, a.P0v2e}) {
      // snprintf returns the length without the terminating zero, so the next number overwrites
      // that zero and the texts join without gaps.
      out += std::snprintf(out, 32, "%.15Lg\r\n", value);
    }
    for (const TPanoPoint& p : survey.FPoints) {
      out += std::snprintf(out, 32, "%.15g;", p.P0a);
      out += std::snprintf(out, 32, "%.15g;", p.P0e);
      out += std::snprintf(out, 32, "%.15g;", p.P0m);
      out += std::snprintf(out, 32, "%.15g;", p.P1a);
      out += std::snprintf(out, 32, "%.15g;", p.P1e);
      out += std::snprintf(out, 32, "%.15g;", p.P2a);
      out += std::snprintf(out, 32, "%.15g\r\n", p.P2e);
    }
    WriteAndSync(path, buffer.get(), static_cast<std::size_t>(out - buffer.get()));
  }
}

void BM_ProjectRead(benchmark::State& state) {
  for (auto _ : state) {
    // A fresh survey in each pass, so the growth of its point vector is timed every time.
    TSurvey survey;
    LoadProjectFile(gProjectPath, survey, '.', {});
    benchmark::DoNotOptimize(survey.FPoints.data());
  }
}

void BM_StrtoldRead(benchmark::State& state) {
  for (auto _ : state) {
    const std::string text = ReadWhole(gProjectPath);
    long double sum = 0;
    std::size_t line = 0;
    // Walks the text line by line until the terminating zero. Each line has to end in a newline,
    // because end is used as a valid pointer straight away.
    for (const char* p = text.c_str(); *p != '\0';) {
      const char* end = std::strchr(p, '\n');
      // Lines count from zero: 4 to 14 and those from 16 on are converted, except any that begin
      // with EOF.
      if (line >= 4 && line != 15 && std::strncmp(p, "EOF", 3) != 0) {
        // Every number text of the line, up to its ";" or line end.
        for (const char* q = p; q < end;) {
          char* after = nullptr;
          sum += std::strtold(q, &after);
          // Steps over the character that stopped the conversion. For "1.5;2.5" followed by CR LF,
          // the first stop is the semicolon and the second the CR; q then equals end and the loop
          // finishes.
          q = after + 1;
        }
      }
      ++line;
      p = end + 1;
    }
    // Uses the sum, so the compiler cannot drop the conversions.
    benchmark::DoNotOptimize(sum);
  }
}

// A shown main window whose load command reads the given file, without a settings file of its own.
std::unique_ptr<TForm1> LoadingWindow(const std::string& path) {
  const std::string folder = gDir->File("settings") + "/";
  // The hooks stay installed after this function returns, so both lambdas hold their strings by
  // value.
  SettingsFoldersHook() = [folder] { return TSettingsFolders{folder, ""}; };
  // Stands in for the user: it fills in the file name and returns true as if the dialog had been
  // confirmed.
  platform::DialogHooks().ExecuteFileDialog = [path](platform::TFileDialog& dialog) {
    dialog.FileName = QString::fromStdString(path);
    return true;
  };
  // The window reads numbers with a comma, as on a German desktop.
  QLocale::setDefault(QLocale(QLocale::German));
  return panobench::ShownMainWindow();
}

void BM_LoadCommand(benchmark::State& state) {
  for (auto _ : state) {
    // Building the window here and destroying it below are left out of the time; only the command
    // and the events it leaves behind count.
    state.PauseTiming();
    auto form = LoadingWindow(gWindowProject);
    state.ResumeTiming();
    form->Laden1Click();
    QCoreApplication::processEvents();
    // A load that stopped early would look fast, so the table must show 100,002 rows for the
    // 100,000 points.
    if (form->StringGrid1->RowCount() != kPointCount + 2) state.SkipWithError("rows missing");
    state.PauseTiming();
    form.reset();
    state.ResumeTiming();
  }
}

// Does the two parts of the load by hand, reading the file and then appending rows, without going
// through the load command.
void BM_ReaderPlusRows(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto form = LoadingWindow(gWindowProject);
    state.ResumeTiming();
    TSurvey survey;
    // The separator has to match the file: gWindowProject was saved with a comma, gProjectPath
    // with a point.
    LoadProjectFile(gWindowProject, survey, ',', {});
    for (const TPanoPoint& point : survey.FPoints) {
      // The point goes into the form's survey before its row is appended, so both grow together.
      form->FSurvey.FPoints.push_back(point);
      form->AppendPointRow(point);
    }
    QCoreApplication::processEvents();
    state.PauseTiming();
    form.reset();
    state.ResumeTiming();
  }
}

void BM_OpenPanoramaProject(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto form = LoadingWindow(gPanoProject);
    state.ResumeTiming();
    form->Laden1Click();
    // Guards against timing a load that left a panorama out. Unlike in BM_LoadCommand, pending
    // events are not processed here afterwards.
    for (const QImage& image : form->FPanoImage)
      if (image.isNull()) state.SkipWithError("panorama missing");
    state.PauseTiming();
    form.reset();
    state.ResumeTiming();
  }
}

void BM_ReadPanoramaBytes(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& path : gPanoPaths) {
      struct stat status {};
      ::stat(path.c_str(), &status);
      // new char[] leaves the bytes uninitialised, so no time goes into clearing them before read
      // fills them.
      std::unique_ptr<char[]> bytes(new char[static_cast<std::size_t>(status.st_size)]);
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      off_t done = 0;
      // read may deliver less than asked for, so done tracks the position until the size from stat
      // is reached.
      while (done < status.st_size) {
        const ssize_t got = ::read(fd, bytes.get() + done, static_cast<std::size_t>(status.st_size - done));
        if (got <= 0) break;
        done += got;
      }
      ::close(fd);
      benchmark::DoNotOptimize(bytes.get());
      benchmark::ClobberMemory();
    }
  }
}

BENCHMARK(BM_ProjectSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SnprintfSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProjectRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StrtoldRead)->Unit(benchmark::kMillisecond)->UseRealTime();
// The count is fixed because the library would otherwise choose it from the measured time, which
// does not include the paused building of windows.
BENCHMARK(BM_LoadCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ReaderPlusRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_OpenPanoramaProject)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReadPanoramaBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---- Memory of save and load, each in a fresh copy of this program ----

// Prints "<save peak kB> <load peak kB> <survey kB>": the peaks above the resident size before each command, and
// the memory the loaded survey's points take.
int MeasureMemory(const std::string& project, const std::string& saved) {
  long savePeak = 0;
  {
    // Confined to this block so that the survey is destroyed before the load is measured. It is
    // built before the reset, so its construction does not count towards the save's peak.
    const TSurvey survey = BigSurvey();
    if (!panobench::ResetHighWaterMark()) return 1;
    const long before = panobench::StatusKb("VmRSS");
    SaveProjectFile(saved, survey, ',');
    savePeak = panobench::StatusKb("VmHWM") - before;
  }
  TSurvey survey;
  // Without this second reset the load's peak could still be that of the save.
  if (!panobench::ResetHighWaterMark()) return 1;
  const long before = panobench::StatusKb("VmRSS");
  LoadProjectFile(project, survey, '.', {});
  const long loadPeak = panobench::StatusKb("VmHWM") - before;
  // Counts capacity rather than size, since the vector may hold room for more points than it
  // contains.
  const long surveyKb = static_cast<long>(survey.FPoints.capacity() * sizeof(TPanoPoint) / 1024);
  std::printf("%ld %ld %ld\n", savePeak, loadPeak, surveyKb);
  // The exit code is 0 only if all 100,000 points were read back.
  return survey.FPoints.size() == kPointCount ? 0 : 1;
}

// Starts the measuring copy, collects its line from the pipe and prints the figures in MB.
void ReportMemory() {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    const std::string saved = gDir->File("memory.txt");
    ::execl("/proc/self/exe", "bench_project", kMeasureFlag, gProjectPath.c_str(), saved.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  // The parent closed its write end above; otherwise read would wait forever instead of reporting
  // the end once the copy exits.
  std::string output;
  char buffer[128];
  ssize_t got;
  while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(got));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // These stay at -1 if the copy prints nothing, because extraction from an empty stream leaves
  // its targets untouched.
  long savePeak = -1;
  long loadPeak = -1;
  long surveyKb = -1;
  std::istringstream(output) >> savePeak >> loadPeak >> surveyKb;
  struct stat file {};
  ::stat(gProjectPath.c_str(), &file);
  std::printf("project_memory: file %.1f MB; save peak %.1f MB; load peak %.1f MB, of it %.1f MB the loaded points\n",
              static_cast<double>(file.st_size) / (1 << 20), savePeak / 1024.0, loadPeak / 1024.0, surveyKb / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  // Tested before the temporary folder and the project files are made, so the copy starts with
  // little memory in use. The four arguments are program name, flag, project to load and file to
  // save.
  if (argc == 4 && std::strcmp(argv[1], kMeasureFlag) == 0) return MeasureMemory(argv[2], argv[3]);
  panobench::TempDir dir;
  gDir = &dir;
  gProjectPath = dir.File("projekt.txt");
  // The same survey is saved twice: with a decimal point for the two plain readers, and with a
  // comma for the window.
  SaveProjectFile(gProjectPath, Survey(), '.');
  gWindowProject = dir.File("projekt-komma.txt");
  SaveProjectFile(gWindowProject, Survey(), ',');
  std::string panoProject;
  for (uint32_t i = 0; i < 3; ++i) {
    gPanoPaths.push_back(dir.File("pano" + std::to_string(i) + ".bmp"));
    panobench::WritePanorama(gPanoPaths.back(), i);
  }
  // Holds no points, so opening this project is mainly a matter of loading the three images.
  TSurvey panoSurvey;
  panoSurvey.FPanoFile = {gPanoPaths[0], gPanoPaths[1], gPanoPaths[2]};
  panoSurvey.Alignment = FlatAlignment();
  gPanoProject = dir.File("panoramen.txt");
  SaveProjectFile(gPanoProject, panoSurvey, ',');
  ::mkdir(dir.File("settings").c_str(), 0755);
  return panobench::RunOffscreen(argc, argv, "bench_project", [](const panobench::RatioReporter& reporter) {
    // The measured benchmark comes first and its baseline second; both names must be those of
    // functions registered above.
    panobench::PrintTimeRatio(reporter, "project_save", "BM_ProjectSave", "BM_SnprintfSave", 2);
    panobench::PrintTimeRatio(reporter, "project_read", "BM_ProjectRead", "BM_StrtoldRead", 2);
    panobench::PrintTimeRatio(reporter, "project_load_window", "BM_LoadCommand", "BM_ReaderPlusRows", 1.3);
    panobench::PrintTimeRatio(reporter, "project_open", "BM_OpenPanoramaProject", "BM_ReadPanoramaBytes", 1.5);
    ReportMemory();
  });
}
