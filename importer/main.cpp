/*
 * Command-line entry point that imports one camera image and reports progress and results on
 * stderr. Arguments are parsed first; a usage error ends with 2 and help with 0, before the signal
 * handlers are installed. During the import, a signal only sets a flag, which the progress
 * callback passes on as a false return value. The process ends with 0 on success, 1 on an
 * exception and 130 when the import comes back without a plan.
 */
#include <QCoreApplication>
#include <QString>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "importer/CameraImport.h"
#include "importer/CommandLine.h"

namespace {

constexpr const char* kProgram = "panolot-import";

std::atomic<bool> gInterrupted{false};

extern "C" void Interrupt(int) {
  // Little is allowed inside a signal handler, so it only stores the flag; Update reads it on its
  // next call.
  gInterrupted = true;
}

bool StderrIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

// The progress line on stderr: rewritten in place on a terminal, only its stages in a log.
class TProgressLine {
public:
  explicit TProgressLine(bool shown) : shown_(shown), terminal_(StderrIsTerminal()) {}

  bool Update(importer::TImportStage stage, double done) {
    if (shown_) {
      // The fraction is truncated, so 0.459 shows as 45 and 100 appears only once done reaches 1.
      const int percent = static_cast<int>(done * 100);
      const bool newStage = !started_ || stage != stage_;
      const bool counting = terminal_ && stage == importer::TImportStage::Resampling;
      // Repeated calls within the same percent print nothing, and a log gets one entry per stage.
      if (newStage || (counting && percent != percent_)) {
        // In a log the previous stage's text is still without a line end; on a terminal the escape
        // sequence erases it instead.
        if (newStage && started_ && !terminal_) std::fputc('\n', stderr);
        const char* text = stage == importer::TImportStage::Reading ? "Kamerabild wird gelesen" : "Panorama wird berechnet";
        if (stage == importer::TImportStage::Reading || !terminal_)
          std::fprintf(stderr, "%s%s: %s ...", terminal_ ? "\r\033[K" : "", kProgram, text);
        else
          std::fprintf(stderr, "\r\033[K%s: %s %3d %%", kProgram, text, percent);
        std::fflush(stderr);
        started_ = true;
        stage_ = stage;
        percent_ = percent;
      }
    }
    // This is outside the shown_ test so that a quiet run can be interrupted too.
    return !gInterrupted;
  }

  // Ends the line, so that what follows starts on a line of its own.
  void Close() {
    if (shown_ && started_) std::fputc('\n', stderr);
    // Clearing the flag makes a second Close print nothing, as when an exception arrives after the
    // line was already ended.
    started_ = false;
  }

private:
  bool shown_;
  bool terminal_;
  bool started_ = false;
  importer::TImportStage stage_ = importer::TImportStage::Reading;
  int percent_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments;
  // The arguments are copied before QCoreApplication is built, since it may remove options it
  // recognises from argv. They are converted from the local encoding to UTF-8.
  for (int i = 1; i < argc; ++i) arguments.push_back(QString::fromLocal8Bit(argv[i]).toStdString());
  // Qt's image readers are plug-ins found through the application object.
  QCoreApplication app(argc, argv);

  importer::TCommandLine line;
  try {
    line = importer::ParseCommandLine(arguments);
  } catch (const importer::EUsageError& error) {
    std::fprintf(stderr, "%s: %s\n\n%s", kProgram, error.what(), importer::UsageText().c_str());
    return 2;
  }
  if (line.Help) {
    std::fputs(importer::UsageText().c_str(), stdout);
    return 0;
  }

  std::signal(SIGINT, Interrupt);
  std::signal(SIGTERM, Interrupt);
  TProgressLine progress(!line.Quiet);
  try {
    const auto plan = importer::ImportCameraImage(
        line.Settings, [&](importer::TImportStage stage, double done) { return progress.Update(stage, done); });
    progress.Close();
    if (!plan) {
      std::fprintf(stderr, "%s: abgebrochen, %s wurde nicht geschrieben.\n", kProgram,
                   line.Settings.OutputPath.c_str());
      // 130 is 128 + 2, the shell convention for a program ended by SIGINT; SIGTERM leads to the
      // same code here.
      return 130;
    }
    if (!line.Quiet) {
      for (const std::string& note : plan->Notes) std::fprintf(stderr, "%s: %s\n", kProgram, note.c_str());
      std::fprintf(stderr, "%s: Panorama gespeichert: %s\n", kProgram, line.Settings.OutputPath.c_str());
    }
    return 0;
  } catch (const std::exception& error) {
    progress.Close();
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
    return 1;
  }
}
