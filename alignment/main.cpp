// panolot-align: aligns the three panoramas of a survey from the pictures themselves and writes the alignment
// values into a project file.

#include <QImage>
#include <QString>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "alignment/AlignmentReport.h"
#include "alignment/AutoAlign.h"
#include "core/Errors.h"
#include "core/NumberText.h"
#include "mainwindow/BmpReader.h"
#include "persistence/ProjectFile.h"
#include "platform/Locale.h"

namespace {

// Turns a command line into one alignment run. main first gathers and checks the arguments,
// leaving through UsageError with 2 before a picture is opened. Inside one try block it then reads
// the three pictures, hands pointers to their pixels to AlignPanoramas, prints the report and,
// where a project was named, updates that file last. An exception in that block ends in exit code
// 1, so a failed read or alignment leaves the project file as it was.
constexpr const char* kUsage =
    "Aufruf: panolot-align STANDORT.bmp VERMESSUNG1.bmp VERMESSUNG2.bmp --distance METER --nodal-height METER\n"
    "                     [--project PROJEKT.txt] [--decimal-separator Z]\n"
    "\n"
    "Richtet die drei Panoramen einer Vermessung aus den Bildern selbst aus und gibt den Bericht aus.\n"
    "\n"
    "  --distance METER         waagerechter Abstand zwischen Standort und Vermessungsposition 1 am Boden\n"
    "  --nodal-height METER     Nodalpunkthöhe des Standortpanos über dem Boden\n"
    "  --project PROJEKT.txt    schreibt die Panoramen und die Ausrichtung in diese Projektdatei; eine\n"
    "                           vorhandene behält ihre Punkte, eine fehlende wird angelegt\n"
    "  --decimal-separator Z    Dezimaltrennzeichen der Projektdatei und des Berichts, \",\" oder \".\"\n"
    "                           (Vorgabe: das des Benutzers, wie Panolot es liest)\n"
    "  -h, --help               diese Hilfe\n"
    "\n"
    "Zahlen dürfen mit Komma oder Punkt geschrieben werden. Der Fortschritt erscheint auf stderr.\n"
    "Rückgabewert: 0 ausgerichtet, 1 nicht ausgerichtet oder Fehler, 2 falscher Aufruf.\n";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "panolot-align: %s\n\n%s", message.c_str(), kUsage);
  return 2;
}

// A positive number with a comma or a point; nothing for anything else.
bool ParseLength(const char* text, double& value) {
  // The option parser passes null when an option ends the command line, so a missing value and a
  // malformed one share one error message. The sign is left to the callers, whose limits differ.
  if (text == nullptr) return false;
  std::string s(text);
  for (char& c : s) {
    if (c == ',') c = '.';
  }
  try {
    value = static_cast<double>(StrToFloat(s, '.'));
  } catch (const std::exception&) {
    return false;
  }
  return std::isfinite(value);
}

QImage ReadPanorama(const std::string& path) {
  QImage image = ReadBmpFileAt(path);
  // Tested before the size, since a null image would otherwise be reported as 0 x 0 pixels.
  if (image.isNull()) throw EPanolotError("Die Datei „" + path + "“ ist leer.");
  if (image.width() != 8160 || image.height() != 3060) {
    throw EPanolotError("Das Bild „" + path + "“ ist " + std::to_string(image.width()) + " x " +
                        std::to_string(image.height()) + " Pixel groß; ein Panorama hat 8160 x 3060 Pixel.");
  }
  // main reads the pixels as 32-bit words, so other formats must be converted here.
  if (image.format() != QImage::Format_RGB32) image = image.convertToFormat(QImage::Format_RGB32);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> pictures;
  double distance = 0;
  double nodalHeight = 0;
  bool haveDistance = false;
  bool haveHeight = false;
  std::string project;
  char separator = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Moves i past the value, so the loop does not see it again. The next argument is taken
    // whatever it looks like: in "--distance -5" the -5 reaches ParseLength and fails the range
    // check instead of counting as an unknown option.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--distance") {
      if (!ParseLength(value(), distance) || !(distance > 0)) {
        return UsageError("--distance erwartet einen Abstand in Metern größer als 0.");
      }
      haveDistance = true;
    } else if (arg == "--nodal-height") {
      if (!ParseLength(value(), nodalHeight) || nodalHeight < 0) {
        return UsageError("--nodal-height erwartet eine Höhe in Metern, nicht negativ.");
      }
      haveHeight = true;
    } else if (arg == "--project") {
      const char* v = value();
      // An empty name is refused because an empty project later means that none was asked for.
      if (v == nullptr || *v == '\0') return UsageError("Zu --project fehlt die Projektdatei.");
      project = v;
    } else if (arg == "--decimal-separator") {
      const char* v = value();
      if (v == nullptr || (std::string(v) != "," && std::string(v) != ".")) {
        return UsageError("--decimal-separator erwartet \",\" oder \".\".");
      }
      separator = v[0];
    } else if (!arg.empty() && arg[0] == '-') {
      // A picture whose name starts with a dash has to be given with a folder, such as ./-a.bmp.
      return UsageError("Unbekannte Option: " + arg);
    } else {
      pictures.push_back(arg);
    }
  }
  if (pictures.size() != 3) return UsageError("Es werden genau drei Panoramen erwartet.");
  if (!haveDistance) return UsageError("--distance fehlt.");
  // Zero is a valid height, so only the flag can tell that the option was left out.
  if (!haveHeight) return UsageError("--nodal-height fehlt.");
  if (separator == 0) separator = platform::DecimalSeparator();

  try {
    // The input holds bare pointers into these images, which must therefore stay alive and
    // unchanged until the alignment returns.
    std::array<QImage, 3> images;
    alignment::TAlignmentInput input;
    for (int k = 0; k < 3; ++k) {
      images[k] = ReadPanorama(pictures[k]);
      // The row stride counts pixels, not bytes: 32640 bytes per line give 8160.
      input.Pictures[k] = {reinterpret_cast<const std::uint32_t*>(images[k].constBits()), images[k].width(),
                           images[k].height(), images[k].bytesPerLine() / 4};
    }
    input.Distance = distance;
    input.NodalHeight = nodalHeight;
    // Starts at -1 so that 0 % is printed too; after that a line is written only when the whole
    // percentage changes.
    int shown = -1;
    const std::optional<alignment::TAlignmentFindings> findings =
        alignment::AlignPanoramas(input, [&](double done) {
          const int percent = static_cast<int>(done * 100);
          if (percent != shown) {
            std::fprintf(stderr, "\rPanoramen werden ausgerichtet: %3d %%", percent);
            std::fflush(stderr);
            shown = percent;
          }
          return true;
        });
    std::fputs("\n", stderr);
    std::fputs(alignment::AlignmentReport(*findings, separator).c_str(), stdout);
    if (!project.empty()) {
      TSurvey survey;
      // Loading comes before the assignments below, which replace just the picture paths and the
      // alignment; the other loaded values go back into the file.
      if (std::filesystem::exists(project)) LoadProjectFile(project, survey, separator, {});
      for (int k = 0; k < 3; ++k) survey.FPanoFile[k] = std::filesystem::absolute(pictures[k]).string();
      survey.Alignment = findings->Alignment;
      SaveProjectFile(project, survey, separator);
      std::printf("Projektdatei geschrieben: %s\n", project.c_str());
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "\npanolot-align: %s\n", error.what());
    return 1;
  }
  return 0;
}
